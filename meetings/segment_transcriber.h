// Streaming transcription of one meeting source: volatile text while an utterance is spoken
// and final segments with their times on the source's stream clock (0 = first sample fed).
// The engine runs on a worker thread of its own; callbacks come on the main loop.
#pragma once

#include "platform/main_loop.h"
#include "platform/speech_engine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace orlin {

class SegmentTranscriber {
 public:
  static constexpr size_t kMaxContextualStrings = 100;

  // Asks for the final text of a segment's audio (16 kHz mono, the segment with a short margin)
  // on the transcriber's thread; none keeps the engine's own text.
  using ServerText = std::function<std::optional<std::string>(
      std::span<const int16_t> samples, const std::string& locale, const std::vector<std::string>& contextualStrings)>;
  static constexpr double kClipMarginSec = 0.25;
  static constexpr double kLongestKeptSec = 120;

  SegmentTranscriber(platform::SpeechEngine& engine, MainLoop& loop, std::string locale,
                     std::vector<std::string> contextualStrings, ServerText serverText = nullptr);
  // Cancels; waits a moment for the engine to let go, then leaves it to end on its own.
  ~SegmentTranscriber();
  SegmentTranscriber(const SegmentTranscriber&) = delete;
  SegmentTranscriber& operator=(const SegmentTranscriber&) = delete;

  // Main thread, before any audio is fed.
  void setOnFinal(std::function<void(const std::string& text, double startSec, double endSec)> onFinal);
  void setOnVolatile(std::function<void(const std::string& text)> onVolatile);

  // Queues one 16 kHz mono buffer; never blocks. Any thread.
  void feed(std::span<const int16_t> samples);
  // Ends the input, waits for the last results, then calls `completion` on the main loop.
  void finish(std::function<void()> completion);
  // Ends the input and stops at once: no further results, no completion.
  void cancel();

 private:
  struct Shared;
  static void run(std::shared_ptr<Shared> shared, platform::SpeechEngine& engine, std::string locale,
                  std::vector<std::string> contextualStrings, ServerText serverText);
  std::shared_ptr<Shared> shared_;
  std::thread worker_;
};

}  // namespace orlin
