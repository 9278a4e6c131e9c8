# Local polishing: address check, availability probe and request overhead against a loopback
# server (the test server of tests/polish, so only with the tests built).
if(TARGET orlin_polish_test_support)
  orlin_add_bench(polish_bench SOURCES polish_bench.cpp
    LIBS orlin_polish orlin_linux_local_model orlin_polish_test_support)
endif()
