// Where speech is, by level alone: a 20 ms frame is a rise when it is `riseDb` over the quietest
// frame of the second before it, and over `floorDbfs`. Steady noise (a fan, a quiet room, a
// microphone's hiss) never rises so, and neither does digital silence; a word does, from the
// silence or noise before it, and words do from the pauses between them when a recording starts
// in the middle of speech.
// Over digital silence (a microphone opening, a generated recording) a frame must reach -40 dBFS.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <span>

namespace orlin::platform {

class SpeechOnset {
 public:
  static constexpr size_t kFrame = 320;  // 20 ms at 16 kHz
  static constexpr size_t kMemoryFrames = 50;

  explicit SpeechOnset(double riseDb = 12.0, double floorDbfs = -55.0);

  // Samples in [-1, 1], in the order they were recorded.
  void feed(std::span<const float> samples);
  // The first sample of the last frame that rose, counted from the first sample fed.
  std::optional<size_t> lastRise() const { return lastRise_; }

 private:
  void frameEnded();

  double rise_;
  double floor_;
  size_t fed_ = 0;
  double sum_ = 0;
  size_t inFrame_ = 0;
  std::deque<double> recent_;  // the mean squares of the last frames
  std::optional<size_t> lastRise_;
};

}  // namespace orlin::platform
