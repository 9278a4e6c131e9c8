// What a dictation recording is started with, and what it delivers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orlin {

struct RecorderConfig {
  std::string locale = "en-US";
  std::vector<std::string> alternates;
  std::vector<std::string> contextualStrings;
  std::optional<std::string> deviceUID = "auto";
  std::string engine = "apple";  // any other value records without a transcriber
  bool keepAudio = false;
};

struct RecordingResult {
  std::string language;
  std::string text;
  int64_t durationMs = 0;
  int64_t speechMs = 0;
  std::optional<std::string> audioPath;
  std::string engine;
  int64_t asrMs = 0;
  float peakLevel = 0;
};

}  // namespace orlin
