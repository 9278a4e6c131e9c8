# The Whisper engine: memory and load time, word error rates with the shortened and the whole
# encoder context and on the natural-voice dictation sets (skipped without their cache), a 5 s
# dictation, the encoder against its matrix products, a 60 s file, and the reference
# implementation's time on the same clips.
orlin_add_bench(whisper_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/whisper_bench.cpp
  LIBS orlin_whisper orlin_whisper_test_support orlin_speech_test_support orlin_hub_test_support)

# Dictation on Whisper through the built helper and a private PulseAudio server.
orlin_add_bench(whisper_live_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/whisper_live_bench.cpp
  LIBS orlin_whisper_test_support orlin_speech_test_support orlin_hub_test_support orlin_test_support)
add_dependencies(whisper_live_bench orlin-helper)
