orlin_add_bench(capture_handler_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_handler_bench.cpp LIBS orlin_audio)
