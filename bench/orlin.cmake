# The desktop app end to end: from the release of the push-to-talk key to the dictated text
# standing in the focused entry (a private desktop, the built orlin and orlin-helper).
if(TARGET orlin_app_test_support)
  pkg_check_modules(ORLIN_BENCH_ATSPI REQUIRED IMPORTED_TARGET x11 xtst)
  orlin_add_bench(orlin_dictation_latency_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/orlin_dictation_latency_bench.cpp
    LIBS orlin_app_test_support PkgConfig::ORLIN_BENCH_ATSPI)
endif()
