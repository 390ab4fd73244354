# The "Asio" protocol over the ASIO-style driver interface (platform/asio).
add_library(tv_audio_asio STATIC
  asio/AsioErrors.cpp
  asio/AsioManager.cpp
  asio/AsioAudioOut.cpp
  asio/AsioAudioIn.cpp
)
target_include_directories(tv_audio_asio PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tv_audio_asio PUBLIC tv_audio_core tv_platform_asio)
tarvessa_warnings(tv_audio_asio)
