# PulseAudio (or PipeWire's PulseAudio server): the connection, devices, microphone capture, the
# default output's monitor as the meeting's call audio, and the clients that record audio input.
pkg_check_modules(LINUX_PULSE REQUIRED IMPORTED_TARGET libpulse)

add_library(orlin_linux_pulse STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pulse_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pulse_devices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pulse_capture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pulse_system_audio.cpp
)
target_link_libraries(orlin_linux_pulse PUBLIC orlin_platform PkgConfig::LINUX_PULSE Threads::Threads)
orlin_link_into_helper(orlin_linux_pulse)
