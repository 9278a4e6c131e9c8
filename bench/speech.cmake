# Speech recognition: word error rate and real-time factor of the PocketSphinx engine.
orlin_add_bench(speech_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/speech_bench.cpp ${CMAKE_SOURCE_DIR}/tests/speech/speech_fixtures.cpp
  LIBS orlin_linux_pocketsphinx orlin_linux_pulse orlin_linux_sound_files orlin_linux_cues orlin_test_support)
