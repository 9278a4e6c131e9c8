// Transcription in several candidate languages at once: one analyzer transcriber per locale on
// the same audio, the primary (first) language's partial text shown, and at the end the text of
// the language with the best score (confidence + 0.4 x stop-word share + 0.05 for the primary).
#pragma once

#include "platform/main_loop.h"
#include "platform/speech_engine.h"
#include "speech/analyzer_transcriber.h"
#include "speech/live_transcriber.h"

#include <memory>
#include <string>
#include <vector>

namespace orlin {

class MultiTranscriber final : public LiveTranscriber, public std::enable_shared_from_this<MultiTranscriber> {
 public:
  static constexpr double kStopwordWeight = 0.4;
  static constexpr double kPrimaryBonus = 0.05;

  struct Candidate {
    std::string text;
    double confidence = 0;
    std::string locale;
  };

  static std::shared_ptr<MultiTranscriber> create(platform::SpeechEngine& engine, MainLoop& loop,
                                                  const std::vector<std::string>& locales,
                                                  const std::vector<std::string>& contextualStrings);
  // Over given parts (the first is the primary language).
  static std::shared_ptr<MultiTranscriber> create(MainLoop& loop, std::vector<std::shared_ptr<AnalyzerTranscriber>> parts);

  void feed(std::span<const int16_t> samples) override;
  void finish(Completion completion) override;
  void cancel() override;

  // The locale of the text the last finish() delivered; "" before, or when there was none.
  const std::string& chosen() const { return chosen_; }

  // The best candidate, in delivery order, ties to the earlier; logs "auto-detect: ...".
  // Returns its index, or -1 for an empty list.
  static int choose(const std::vector<Candidate>& candidates, const std::string& primaryLocale);

 private:
  MultiTranscriber(MainLoop& loop, std::vector<std::shared_ptr<AnalyzerTranscriber>> parts);
  void wireParts();

  MainLoop& loop_;
  std::vector<std::shared_ptr<AnalyzerTranscriber>> parts_;
  std::string chosen_;
};

}  // namespace orlin
