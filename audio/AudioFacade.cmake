# The audio engine facade over both protocols.
add_library(tv_audio STATIC Audio.cpp)
target_include_directories(tv_audio PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tv_audio PUBLIC tv_audio_core tv_audio_asio tv_audio_directsound)
tarvessa_warnings(tv_audio)
