# Speech recognition: word error rate and real-time factor of the PocketSphinx engine.
orlin_add_bench(speech_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/speech_bench.cpp ${CMAKE_SOURCE_DIR}/tests/speech/speech_fixtures.cpp
  LIBS orlin_linux_pocketsphinx orlin_linux_pulse orlin_linux_sound_files orlin_linux_cues orlin_test_support)

# The final text through a transcription server: what the helper adds to the server's own time.
orlin_add_bench(speech_server_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/speech_server_bench.cpp
  LIBS orlin_speech orlin_linux_transcription_server orlin_transcription_stand_in orlin_test_support)
