orlin_add_bench(calendar_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/calendar_bench.cpp LIBS orlin_calendar)
target_compile_definitions(calendar_bench PRIVATE ORLIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
