# The desktop portal (org.freedesktop.portal.Desktop) over GDBus: the client shared by the
# RemoteDesktop, Screenshot and GlobalShortcuts users.
pkg_check_modules(DESKTOP_PORTAL REQUIRED IMPORTED_TARGET gio-2.0)

add_library(orlin_portal_client STATIC ${CMAKE_CURRENT_LIST_DIR}/portal_client.cpp)
target_link_libraries(orlin_portal_client PUBLIC orlin_platform PkgConfig::DESKTOP_PORTAL Threads::Threads)
orlin_link_into_helper(orlin_portal_client)

# Keys (RemoteDesktop) and screen pictures (Screenshot) through the portal, and the choice of
# them with the AT-SPI window list, for Wayland desktops without the compositor protocols.
pkg_check_modules(DESKTOP_PORTAL_PICTURES REQUIRED IMPORTED_TARGET lept)
add_library(orlin_desktop_portal STATIC
  ${CMAKE_CURRENT_LIST_DIR}/portal_restore_token.cpp
  ${CMAKE_CURRENT_LIST_DIR}/portal_key_poster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/portal_screen_grabber.cpp
  ${CMAKE_CURRENT_LIST_DIR}/portal_backends.cpp
)
target_link_libraries(orlin_desktop_portal PUBLIC orlin_portal_client orlin_x11_event_tap orlin_desktop_atspi
                      PkgConfig::DESKTOP_PORTAL_PICTURES)
orlin_link_into_helper(orlin_desktop_portal)
