# The accessibility tree over AT-SPI, and the window list it gives where the desktop shares none.
pkg_check_modules(LINUX_ATSPI REQUIRED IMPORTED_TARGET atspi-2 glib-2.0 gobject-2.0)

orlin_linux_library(orlin_linux_atspi
  SOURCES atspi_nodes.cpp atspi_accessibility.cpp atspi_window_list.cpp
  LIBS orlin_platform PkgConfig::LINUX_ATSPI)
