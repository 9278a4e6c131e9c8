# The desktop portal (org.freedesktop.portal.Desktop) over GDBus: the client shared by its users,
# keys through RemoteDesktop, screen pictures through Screenshot, shortcuts through
# GlobalShortcuts, and the probes that make each only where the desktop offers it.
pkg_check_modules(LINUX_PORTAL REQUIRED IMPORTED_TARGET gio-2.0 lept)

# Keys use the X11 folder's keycode table; the window list for portal desktops is AT-SPI's.
orlin_linux_library(orlin_linux_portal
  SOURCES portal_client.cpp portal_restore_token.cpp portal_key_poster.cpp portal_screen_grabber.cpp
          portal_shortcut_tap.cpp portal_backends.cpp
  LIBS orlin_platform orlin_linux_x11 orlin_linux_atspi PkgConfig::LINUX_PORTAL Threads::Threads)
