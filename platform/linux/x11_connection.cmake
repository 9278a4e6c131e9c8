# The helper's X connections: one process-wide pair of Xlib error handlers, errors and the loss
# of the server booked per connection.
pkg_check_modules(X11_CONNECTION REQUIRED IMPORTED_TARGET x11)
add_library(orlin_x11_connection STATIC ${CMAKE_CURRENT_LIST_DIR}/x11_connection.cpp)
target_link_libraries(orlin_x11_connection PUBLIC orlin_platform PkgConfig::X11_CONNECTION Threads::Threads)
orlin_link_into_helper(orlin_x11_connection)
