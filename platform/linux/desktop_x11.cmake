# The desktop's clipboard, synthetic keys, window list and window pictures on X11.
pkg_check_modules(DESKTOP_X11 REQUIRED IMPORTED_TARGET x11 xi xtst xfixes xres xcomposite xrender)

add_library(orlin_desktop_x11 STATIC
  ${CMAKE_CURRENT_LIST_DIR}/x11_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_clipboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_selection_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_clipboard_owner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_windows.cpp
)
target_link_libraries(orlin_desktop_x11 PUBLIC orlin_platform orlin_x11_connection PkgConfig::DESKTOP_X11 Threads::Threads)
orlin_link_into_helper(orlin_desktop_x11)
