orlin_add_bench(calendar_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/calendar_bench.cpp LIBS orlin_calendar)
