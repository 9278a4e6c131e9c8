orlin_add_bench(shortcuts_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/shortcuts_bench.cpp LIBS orlin_shortcuts orlin_app)
