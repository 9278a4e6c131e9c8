# Speech recognition: word error rate and real-time factor of the PocketSphinx engine, on the
# LibriVox recordings and on generated speech (a training set to choose settings on, a held-out
# set to report on).
orlin_add_bench(speech_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/speech_bench.cpp
  LIBS orlin_linux_pocketsphinx orlin_linux_pulse orlin_linux_sound_files orlin_linux_cues orlin_speech_test_support)

# Chooses decoder settings on the training set (run by hand; see the file).
add_executable(speech_tuning ${CMAKE_CURRENT_LIST_DIR}/speech_tuning.cpp)
target_link_libraries(speech_tuning PRIVATE orlin_linux_pocketsphinx orlin_speech_test_support)
set_target_properties(speech_tuning PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

# The final text through a transcription server: what the helper adds to the server's own time.
orlin_add_bench(speech_server_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/speech_server_bench.cpp
  LIBS orlin_speech orlin_linux_transcription_server orlin_transcription_stand_in orlin_test_support)
