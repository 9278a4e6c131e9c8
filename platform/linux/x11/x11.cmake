# X11: the helper's X connections (one process-wide pair of Xlib error handlers), the shortcut
# listener (XInput2 raw input, XKB state, passive grabs, the frontmost application through EWMH
# and XRes), the clipboard, synthetic keys (XTest), the window list and window pictures
# (XComposite).
pkg_check_modules(LINUX_X11 REQUIRED IMPORTED_TARGET x11 xi xtst xfixes xres xcomposite xrender)

add_library(orlin_linux_x11 STATIC
  ${CMAKE_CURRENT_LIST_DIR}/x11_connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_event_tap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_event_tap_keycodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_event_tap_front.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_clipboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_selection_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_clipboard_owner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_windows.cpp
)
target_link_libraries(orlin_linux_x11 PUBLIC orlin_platform PkgConfig::LINUX_X11 Threads::Threads)
orlin_link_into_helper(orlin_linux_x11)
