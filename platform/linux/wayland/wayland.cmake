# The desktop's keys, clipboard, window list and screen pictures on Wayland compositors, over
# the virtual keyboard, data control, foreign toplevel and screencopy protocols. Debian packages
# no definitions for these, so the project keeps its own in protocols/; xdg-output comes
# from the system. Client code is generated with wayland-scanner at build time.
pkg_check_modules(LINUX_WAYLAND REQUIRED IMPORTED_TARGET wayland-client xkbcommon)
pkg_get_variable(ORLIN_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
find_program(ORLIN_WAYLAND_SCANNER wayland-scanner REQUIRED)

set(ORLIN_WAYLAND_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${ORLIN_WAYLAND_GENERATED})
set(ORLIN_WAYLAND_PROTOCOL_SOURCES "")
foreach(xml
    ${CMAKE_CURRENT_LIST_DIR}/protocols/virtual-keyboard-unstable-v1.xml
    ${CMAKE_CURRENT_LIST_DIR}/protocols/wlr-data-control-unstable-v1.xml
    ${CMAKE_CURRENT_LIST_DIR}/protocols/wlr-foreign-toplevel-management-unstable-v1.xml
    ${CMAKE_CURRENT_LIST_DIR}/protocols/wlr-screencopy-unstable-v1.xml
    ${ORLIN_WAYLAND_PROTOCOLS_DIR}/unstable/xdg-output/xdg-output-unstable-v1.xml)
  get_filename_component(name ${xml} NAME_WE)
  set(header ${ORLIN_WAYLAND_GENERATED}/${name}-client-protocol.h)
  set(code ${ORLIN_WAYLAND_GENERATED}/${name}-protocol.c)
  add_custom_command(OUTPUT ${header} ${code}
    COMMAND ${ORLIN_WAYLAND_SCANNER} client-header ${xml} ${header}
    COMMAND ${ORLIN_WAYLAND_SCANNER} private-code ${xml} ${code}
    DEPENDS ${xml}
    COMMENT "Generating Wayland client code for ${name}")
  list(APPEND ORLIN_WAYLAND_PROTOCOL_SOURCES ${header} ${code})
endforeach()

add_library(orlin_wayland_protocols STATIC ${ORLIN_WAYLAND_PROTOCOL_SOURCES})
target_include_directories(orlin_wayland_protocols SYSTEM PUBLIC ${ORLIN_WAYLAND_GENERATED})
target_link_libraries(orlin_wayland_protocols PUBLIC PkgConfig::LINUX_WAYLAND)
set_target_properties(orlin_wayland_protocols PROPERTIES LINKER_LANGUAGE C)

# The virtual keyboard uses the X11 folder's keycode table (evdev code + 8).
orlin_linux_library(orlin_linux_wayland
  SOURCES wayland_connection.cpp wayland_keys.cpp wayland_clipboard.cpp wayland_window_list.cpp
          wayland_screen_grabber.cpp
  LIBS orlin_platform orlin_wayland_protocols orlin_linux_x11 PkgConfig::LINUX_WAYLAND Threads::Threads)
