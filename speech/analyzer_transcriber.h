// The streaming transcriber for one language: the finalized text (every final result appended
// as delivered) followed by the latest provisional text is the partial text, published on the
// main thread whenever it changes; the average confidence of the final text's runs tells how
// sure the engine was (used to compare languages).
#pragma once

#include "platform/main_loop.h"
#include "platform/speech_engine.h"
#include "speech/live_transcriber.h"
#include "speech/recognition_worker.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orlin {

class AnalyzerTranscriber final : public LiveTranscriber, public std::enable_shared_from_this<AnalyzerTranscriber> {
 public:
  static constexpr size_t kMaxContextualStrings = 100;

  // Starts listening at once; never fails (a failure to start is logged, and the text stays "").
  // With `alternates` the engine hears which of the languages is spoken (where it can,
  // SpeechEngine::choosesAmong) and heardLocale() tells it.
  static std::shared_ptr<AnalyzerTranscriber> create(platform::SpeechEngine& engine, MainLoop& loop,
                                                     std::string locale, std::vector<std::string> contextualStrings,
                                                     std::vector<std::string> alternates = {});
  ~AnalyzerTranscriber() override;

  void feed(std::span<const int16_t> samples) override;
  void finish(Completion completion) override;
  void cancel() override;

  // The average confidence of the final runs that carried one; 0 without any. Read it after
  // the completion of finish() has run.
  double confidence() const;
  const std::string& locale() const { return locale_; }
  // The language the engine said its final text is in; "" when it named none. Read it after
  // the completion of finish() has run.
  const std::string& heardLocale() const { return heardLocale_; }

 private:
  AnalyzerTranscriber(MainLoop& loop, std::string locale);
  void start(platform::SpeechEngine& engine, std::vector<std::string> contextualStrings, std::vector<std::string> alternates);
  void takeResults(const std::vector<platform::SpeechResult>& results);  // recognition thread
  void deliver();                                                        // recognition thread

  MainLoop& loop_;
  const std::string locale_;
  std::unique_ptr<RecognitionWorker> worker_;

  // Written by the recognition thread only.
  std::string finals_;
  std::string volatile_;
  double confSum_ = 0;
  int confCount_ = 0;
  std::string heardLocale_;
  std::string lastPublished_;

  std::mutex mutex_;  // guards the two below
  bool closed_ = false;
  Completion completion_;
  std::shared_ptr<AnalyzerTranscriber> keepAlive_;  // from finish() until the completion is posted
};

// Trims whitespace and line breaks from both ends.
std::string trimmed(const std::string& text);

}  // namespace orlin
