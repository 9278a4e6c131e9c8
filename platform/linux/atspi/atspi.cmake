# The accessibility tree over AT-SPI, and the window list it gives where the desktop shares none.
pkg_check_modules(LINUX_ATSPI REQUIRED IMPORTED_TARGET atspi-2 glib-2.0 gobject-2.0)

add_library(orlin_linux_atspi STATIC
  ${CMAKE_CURRENT_LIST_DIR}/atspi_nodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/atspi_accessibility.cpp
  ${CMAKE_CURRENT_LIST_DIR}/atspi_window_list.cpp
)
target_link_libraries(orlin_linux_atspi PUBLIC orlin_platform PkgConfig::LINUX_ATSPI)
orlin_link_into_helper(orlin_linux_atspi)
