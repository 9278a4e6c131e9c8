/*
 * Takes a captured buffer along two separate paths: one reads the first channel in place to raise
 * the voiced count and the peak, the other converts the whole buffer and stores the result.
 * Neither needs the other to have run, and the totals grow for as long as the object lives.
 */
#include "audio/sample_sink.h"

#include <cmath>

namespace orlin {

float SampleSink::level(const platform::AudioBuffer& buffer) {
  const size_t n = buffer.frames;
  const int channels = buffer.format.channels;
  if (!buffer.data || channels <= 0) return 0;
  float result = 0;
  if (buffer.type == platform::SampleType::Float32) {
    if (n > 0) {
      const float* p = buffer.floats();
      float sum = 0;
      for (size_t i = 0; i < n; ++i) {
        const float v = p[i * static_cast<size_t>(channels)];
        sum += v * v;
      }
      result = std::sqrt(sum / static_cast<float>(n));
      // Frames are rescaled to 16 kHz and cut to a whole number per buffer: 512 frames at 48000 Hz
      // add 170, not 170.67.
      if (result > kThreshold && buffer.format.sampleRate > 0)
        voicedFrames_ += static_cast<int64_t>(static_cast<double>(n) * 16000.0 / buffer.format.sampleRate);
    }
  } else {
    if (n > 0) {
      const int16_t* p = buffer.int16s();
      float sum = 0;
      for (size_t i = 0; i < n; ++i) {
        const float v = static_cast<float>(p[i * static_cast<size_t>(channels)]) / 32768.0f;
        sum += v * v;
      }
      result = std::sqrt(sum / static_cast<float>(n));
      if (result > kThreshold) {
        // The lower bound of 1 keeps the division below defined when the rate is zero or a
        // fraction.
        int64_t rate = buffer.format.sampleRate > 1 ? static_cast<int64_t>(buffer.format.sampleRate) : 1;
        voicedFrames_ += static_cast<int64_t>(n) * 16000 / rate;
      }
    }
  }
  if (result > peak_) peak_ = result;
  return result;
}

std::optional<std::span<const int16_t>> SampleSink::convert(const platform::AudioBuffer& buffer) {
  if (!converter_ || !(converter_->inputFormat() == buffer.format) || converter_->inputType() != buffer.type)
    converter_ = platform::makeMonoConverter(buffer.format, buffer.type, kOutRate);
  // A failed build leaves the converter null, so the next buffer tries to build it again.
  if (!converter_) return std::nullopt;
  converted_.clear();
  if (!converter_->convert(buffer, converted_)) return std::nullopt;
  samples_.append(converted_);
  return std::span<const int16_t>(converted_);
}

}  // namespace orlin
