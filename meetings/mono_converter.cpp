/*
 * Turns captured buffers into 16 kHz mono samples by one of two paths: a plain per-sample copy
 * when the input already has that form, or a platform converter kept between calls, so the buffers
 * of one stream must go through one object in order.
 */
#include "meetings/mono_converter.h"

#include <algorithm>
#include <cmath>

namespace orlin {

std::optional<std::vector<int16_t>> MonoConverter::convert(const platform::AudioBuffer& buffer) {
  // Already 16 kHz mono: nothing to filter, so nothing is held back.
  if (buffer.format.sampleRate == kRate && buffer.format.channels == 1) {
    // Drops audio held back for an earlier format, which would otherwise surface if that format
    // came back.
    converter_.reset();
    if (buffer.frames == 0 || !buffer.data) return std::nullopt;
    std::vector<int16_t> out(buffer.frames);
    if (buffer.type == platform::SampleType::Int16) {
      std::copy_n(buffer.int16s(), buffer.frames, out.data());
    } else {
      const float* in = buffer.floats();
      for (size_t i = 0; i < buffer.frames; ++i) {
        // 0.5 gives 16384; 1.0 gives 32768, which the clamp lowers to 32767. NaN must become 0
        // before the cast, which is undefined for it.
        const float v = std::isfinite(in[i]) ? std::round(in[i] * 32768.0f) : 0.0f;
        out[i] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
      }
    }
    return out;
  }
  if (!converter_ || !(converter_->inputFormat() == buffer.format) || converter_->inputType() != buffer.type) {
    converter_ = platform::makeMonoConverter(buffer.format, buffer.type, kRate);
    if (!converter_) return std::nullopt;
  }
  if (buffer.frames == 0) return std::nullopt;
  std::vector<int16_t> out;
  out.reserve(static_cast<size_t>(static_cast<double>(buffer.frames) * kRate / buffer.format.sampleRate) + 64);
  if (!converter_->convert(buffer, out) || out.empty()) return std::nullopt;
  return out;
}

float MonoConverter::rms(std::span<const int16_t> samples) {
  if (samples.empty()) return 0.0f;
  float sum = 0.0f;
  for (int16_t s : samples) {
    const float x = static_cast<float>(s) / 32768.0f;
    sum += x * x;
  }
  return std::sqrt(sum / static_cast<float>(samples.size()));
}

}  // namespace orlin
