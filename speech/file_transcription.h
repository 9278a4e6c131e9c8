// Transcribes a whole audio file in one go, on a background thread, with the same engine as
// live dictation. Only final results are asked for.
#pragma once

#include "platform/audio_engine.h"
#include "platform/main_loop.h"
#include "platform/speech_engine.h"
#include "speech/final_text_server.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orlin {

struct FileTranscription {
  std::optional<std::string> text;   // present on success
  std::optional<std::string> error;  // present on failure
  int64_t ms = 0;                    // recognition time; 0 on failure
};

struct FileTranscriber {
  platform::SpeechEngine* engine = nullptr;  // none: every file gives "no recognizer"
  platform::AudioFiles* files = nullptr;
  MainLoop* loop = nullptr;
  // The streaming engine's path (trimmed text); otherwise the plain recognizer's (untrimmed
  // text, "no recognizer" at once for a language no model serves).
  bool analyzer = true;
  // When enabled, the whole file's audio goes to it and its text is the result (the on-device
  // text when it fails).
  const FinalTextServer* finalText = nullptr;

  // The completion runs once, on the main loop, except for "no recognizer", which is given
  // before this returns. All the contextual strings are used.
  void transcribe(const std::string& path, const std::string& locale, const std::vector<std::string>& contextualStrings,
                  std::function<void(FileTranscription)> completion) const;
};

}  // namespace orlin
