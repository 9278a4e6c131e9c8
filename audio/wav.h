// Writes 16-bit mono samples as a canonical 44-byte-header PCM WAV file, atomically: the file
// appears whole at the path or not at all.
#pragma once

#include "audio/sample_store.h"
#include "platform/error.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orlin::Wav {

// The 44-byte header for `sampleCount` samples at `sampleRate`.
std::vector<uint8_t> header(uint32_t sampleCount, uint32_t sampleRate);

// Returns the error (domain "file") when the file could not be written.
std::optional<PlatformError> write(std::span<const int16_t> samples, uint32_t sampleRate, const std::string& path);
std::optional<PlatformError> write(const SampleStore& samples, uint32_t sampleRate, const std::string& path);

}  // namespace orlin::Wav
