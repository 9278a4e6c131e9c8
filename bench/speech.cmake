# Speech recognition: word error rate and real-time factor of the PocketSphinx engine.
orlin_add_bench(speech_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/speech_bench.cpp ${CMAKE_SOURCE_DIR}/tests/speech/speech_fixtures.cpp
  LIBS orlin_platform_pocketsphinx orlin_platform_audio orlin_test_support)
