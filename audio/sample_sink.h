// Measures captured buffers (level, voiced audio, peak) and converts them to the dictation
// format: 16 kHz, one channel, signed 16-bit. One sink serves one recording.
#pragma once

#include "audio/sample_store.h"
#include "platform/audio_converter.h"
#include "platform/audio_engine.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace orlin {

class SampleSink {
 public:
  static constexpr double kOutRate = 16000;
  static constexpr float kThreshold = 0.012f;

  // Root mean square of the first channel (-1..1); counts the buffer's frames at 16 kHz as
  // voiced when the level is above the threshold, and raises the peak.
  float level(const platform::AudioBuffer& buffer);
  // Converts the buffer, appends the result to the samples and returns it (valid until the next
  // call); none when no converter can be built or the conversion fails.
  std::optional<std::span<const int16_t>> convert(const platform::AudioBuffer& buffer);

  const SampleStore& samples() const { return samples_; }
  int64_t voicedFrames() const { return voicedFrames_; }
  float peak() const { return peak_; }

 private:
  std::unique_ptr<platform::MonoConverter> converter_;
  std::vector<int16_t> converted_;
  SampleStore samples_;
  int64_t voicedFrames_ = 0;
  float peak_ = 0;
};

}  // namespace orlin
