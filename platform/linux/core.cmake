# System information, permission probes, settings pages, and the PulseAudio connection that
# the audio families build on.
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(X11CORE REQUIRED IMPORTED_TARGET x11 xi xtst)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)

add_library(orlin_platform_linux STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pulse_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux_system_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux_permission_probes.cpp
)
target_link_libraries(orlin_platform_linux PUBLIC orlin_platform orlin_x11_connection PkgConfig::PULSE PkgConfig::X11CORE PkgConfig::GIO)
orlin_link_into_helper(orlin_platform_linux)
