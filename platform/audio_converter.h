// A streaming converter from captured audio (any rate, any channel count, float or 16-bit) to
// one channel of signed 16-bit samples at a fixed rate. It keeps its filter state across
// buffers; all channels are mixed down to one.
#pragma once

#include "platform/audio_engine.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orlin::platform {

class MonoConverter {
 public:
  virtual ~MonoConverter() = default;
  virtual const AudioFormat& inputFormat() const = 0;
  virtual SampleType inputType() const = 0;
  // Converts one buffer in the input format, appending the output samples to `out`.
  // False when the conversion failed (nothing is appended).
  virtual bool convert(const AudioBuffer& buffer, std::vector<int16_t>& out) = 0;
};

// Null when no converter can be built for these formats.
std::unique_ptr<MonoConverter> makeMonoConverter(const AudioFormat& from, SampleType type, double toRate);

}  // namespace orlin::platform
