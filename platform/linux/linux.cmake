# What combines the technology folders: the session's facts and permission probes (PulseAudio,
# X11, D-Bus), the settings pages, the table that picks each service's backend at start, and the
# window system built from a window list and a screen grabber on Wayland desktops.
pkg_check_modules(LINUX_SESSION REQUIRED IMPORTED_TARGET gio-2.0)

add_library(orlin_platform_linux STATIC
  ${CMAKE_CURRENT_LIST_DIR}/linux_system_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux_permission_probes.cpp
)
target_link_libraries(orlin_platform_linux PUBLIC orlin_platform orlin_linux_x11 orlin_linux_pulse PkgConfig::LINUX_SESSION)
orlin_link_into_helper(orlin_platform_linux)

add_library(orlin_linux_desktop STATIC
  ${CMAKE_CURRENT_LIST_DIR}/desktop_backends.cpp
  ${CMAKE_CURRENT_LIST_DIR}/listed_window_system.cpp
)
target_link_libraries(orlin_linux_desktop PUBLIC orlin_platform)
orlin_link_into_helper(orlin_linux_desktop)
