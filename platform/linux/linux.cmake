# What combines the technology folders: the session's facts and permission probes (PulseAudio,
# X11, D-Bus), the settings pages, the table that picks each service's backend at start, and the
# window system built from a window list and a screen grabber on Wayland desktops.
pkg_check_modules(LINUX_SESSION REQUIRED IMPORTED_TARGET gio-2.0)

orlin_linux_library(orlin_platform_linux
  SOURCES linux_system_info.cpp linux_permission_probes.cpp
  LIBS orlin_platform orlin_linux_x11 orlin_linux_pulse PkgConfig::LINUX_SESSION)

orlin_linux_library(orlin_linux_desktop
  SOURCES desktop_backends.cpp listed_window_system.cpp fallback_shortcut_tap.cpp
  LIBS orlin_platform)
