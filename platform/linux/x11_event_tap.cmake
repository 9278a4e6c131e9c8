# The shortcut listener on X11: raw input (XInput2), keyboard state (XKB), passive grabs, and the
# frontmost application (EWMH, XRes).
pkg_check_modules(X11_EVENT_TAP REQUIRED IMPORTED_TARGET x11 xi xres)
add_library(orlin_x11_event_tap STATIC
  ${CMAKE_CURRENT_LIST_DIR}/x11_event_tap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_event_tap_keycodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_event_tap_front.cpp
)
target_link_libraries(orlin_x11_event_tap PUBLIC orlin_platform orlin_x11_connection PkgConfig::X11_EVENT_TAP Threads::Threads)
orlin_link_into_helper(orlin_x11_event_tap)
