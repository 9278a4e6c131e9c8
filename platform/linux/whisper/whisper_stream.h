// One recognition stream over a loaded Whisper model: collects the samples, and on finish()
// recognises them in one go (30 s windows for longer audio) and returns the final results, one
// a segment, with a run a word whose confidence is its tokens' mean probability. No provisional
// results yet.
#pragma once

#include "platform/speech_engine.h"
#include "whisper/whisper.h"

#include <memory>
#include <string>
#include <vector>

namespace orlin::platform {

class WhisperStream final : public SpeechStream {
 public:
  // `language`: the model's code to decode in ("en"); contextual strings become the prompt.
  WhisperStream(std::shared_ptr<const whisper::Model> model, int threads, std::string language,
                std::vector<std::string> contextualStrings);

  Result<std::vector<SpeechResult>> feed(std::span<const int16_t> samples) override;
  Result<std::vector<SpeechResult>> finish() override;

  // The results of a transcript: segments without text are left out, and the first run loses
  // its leading space.
  static std::vector<SpeechResult> resultsOf(const whisper::Transcript& transcript);
  // The words to expect, as a prompt: "GitLab, Kubernetes, Orlin."
  static std::string promptOf(const std::vector<std::string>& contextualStrings);

 private:
  std::shared_ptr<const whisper::Model> model_;
  int threads_;
  std::string language_;
  std::vector<std::string> contextualStrings_;
  std::vector<float> samples_;
  bool finished_ = false;
};

}  // namespace orlin::platform
