# PulseAudio (or PipeWire's PulseAudio server): the connection, devices, microphone capture, the
# default output's monitor as the meeting's call audio, and the clients that record audio input.
pkg_check_modules(LINUX_PULSE REQUIRED IMPORTED_TARGET libpulse)

orlin_linux_library(orlin_linux_pulse
  SOURCES pulse_session.cpp pulse_devices.cpp pulse_capture.cpp pulse_system_audio.cpp
  LIBS orlin_platform PkgConfig::LINUX_PULSE Threads::Threads)
