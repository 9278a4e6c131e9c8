// Conversion of captured buffers, in any rate and channel count, to 16 kHz mono signed 16-bit
// samples as one continuous stream (the converter keeps its state between buffers and is
// rebuilt only when the input format changes).
#pragma once

#include "platform/audio_converter.h"
#include "platform/audio_engine.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace orlin {

class MonoConverter {
 public:
  static constexpr double kRate = 16000;

  // The buffer's samples, downmixed and resampled; none when no converter can be made for the
  // buffer's format, the buffer is empty, the conversion fails or nothing came out.
  std::optional<std::vector<int16_t>> convert(const platform::AudioBuffer& buffer);

  // RMS of 16-bit samples scaled to -1..1, in single precision; 0 without samples.
  static float rms(std::span<const int16_t> samples);

 private:
  std::unique_ptr<platform::MonoConverter> converter_;
};

}  // namespace orlin
