# Meeting notes: mixing a long meeting in constant memory, the acoustic monitor.
add_executable(meetings_bench ${CMAKE_CURRENT_LIST_DIR}/meetings_bench.cpp)
target_link_libraries(meetings_bench PRIVATE orlin_meetings benchmark::benchmark)
set_target_properties(meetings_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
