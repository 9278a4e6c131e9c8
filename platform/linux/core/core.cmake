# The common core, used by every subsystem: the main loop, joined threads, and the plain POSIX
# helpers the service folders share (pipe transfer, regular files).
add_library(orlin_platform STATIC
  ${CMAKE_CURRENT_LIST_DIR}/main_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/joined_threads.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipe_transfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/regular_file.cpp
)
target_link_libraries(orlin_platform PUBLIC Threads::Threads)
