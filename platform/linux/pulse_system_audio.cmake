# The system audio on PulseAudio: the default output's monitor as the meeting's call audio, and
# the clients that record audio input.
add_library(orlin_platform_system_audio STATIC ${CMAKE_CURRENT_LIST_DIR}/pulse_system_audio.cpp)
target_link_libraries(orlin_platform_system_audio PUBLIC orlin_platform_audio orlin_platform_linux)
orlin_link_into_helper(orlin_platform_system_audio)
