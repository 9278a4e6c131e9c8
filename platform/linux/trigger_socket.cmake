# Shortcuts from a compositor's key bindings or a desktop's custom shortcuts: the trigger socket
# the running helper listens on, and the `orlin-helper trigger` client.
add_library(orlin_trigger_socket STATIC
  ${CMAKE_CURRENT_LIST_DIR}/trigger_socket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trigger_socket_tap.cpp
)
target_link_libraries(orlin_trigger_socket PUBLIC orlin_platform Threads::Threads)
orlin_link_into_helper(orlin_trigger_socket)
