# The desktop portal (org.freedesktop.portal.Desktop) over GDBus: the client shared by its users,
# keys through RemoteDesktop, screen pictures through Screenshot, shortcuts through
# GlobalShortcuts, and the probes that make each only where the desktop offers it.
pkg_check_modules(LINUX_PORTAL REQUIRED IMPORTED_TARGET gio-2.0 lept)

add_library(orlin_linux_portal STATIC
  ${CMAKE_CURRENT_LIST_DIR}/portal_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/portal_restore_token.cpp
  ${CMAKE_CURRENT_LIST_DIR}/portal_key_poster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/portal_screen_grabber.cpp
  ${CMAKE_CURRENT_LIST_DIR}/portal_shortcut_tap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/portal_backends.cpp
)
# Keys use the X11 folder's keycode table; the window list for portal desktops is AT-SPI's.
target_link_libraries(orlin_linux_portal PUBLIC orlin_platform orlin_linux_x11 orlin_linux_atspi
                      PkgConfig::LINUX_PORTAL Threads::Threads)
orlin_link_into_helper(orlin_linux_portal)
