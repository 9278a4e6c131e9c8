# X11: the helper's X connections (one process-wide pair of Xlib error handlers), the shortcut
# listener (XInput2 raw input, XKB state, passive grabs, the frontmost application through EWMH
# and XRes), the clipboard, synthetic keys (XTest), the window list and window pictures
# (XComposite).
pkg_check_modules(LINUX_X11 REQUIRED IMPORTED_TARGET x11 xi xtst xfixes xres xcomposite xrender)

orlin_linux_library(orlin_linux_x11
  SOURCES x11_connection.cpp x11_event_tap.cpp x11_event_tap_keycodes.cpp x11_event_tap_front.cpp
          x11_keys.cpp x11_clipboard.cpp x11_selection_reader.cpp x11_clipboard_owner.cpp
          x11_windows.cpp
  LIBS orlin_platform PkgConfig::LINUX_X11 Threads::Threads)
