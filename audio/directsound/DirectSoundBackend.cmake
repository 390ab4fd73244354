# The "Direct X" protocol over the DirectSound-like layer (platform/directsound).
add_library(tv_audio_directsound STATIC
  directsound/DXManager.cpp
  directsound/DXAudioOut.cpp
)
target_include_directories(tv_audio_directsound PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tv_audio_directsound PUBLIC tv_audio_core tv_platform_directsound)
tarvessa_warnings(tv_audio_directsound)
