# Meeting notes: mixing a long meeting in constant memory, the acoustic monitor.
add_executable(meetings_bench ${CMAKE_CURRENT_LIST_DIR}/meetings_bench.cpp)
target_link_libraries(meetings_bench PRIVATE orlin_meetings benchmark::benchmark)
set_target_properties(meetings_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

# A ten-minute two-source meeting on Whisper through the built helper and a private PulseAudio
# server: each source's segment lag and word error rate.
orlin_add_bench(whisper_meeting_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/whisper_meeting_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/meeting_conversation.cpp
  LIBS orlin_whisper_test_support orlin_speech_test_support orlin_hub_test_support orlin_test_support)
add_dependencies(whisper_meeting_bench orlin-helper)
