// The plain recognizer path: every result's whole text so far is passed on as partial text
// (changed or not), and finish() delivers the final result, the latest text after an error, or
// the latest text 3 seconds after it was asked, whichever comes first, exactly once. Used when
// the streaming engine with its volatile results and confidences is not available.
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

class LegacyTranscriber final : public LiveTranscriber, public std::enable_shared_from_this<LegacyTranscriber> {
 public:
  static constexpr double kFinishLimitSeconds = 3.0;
  static constexpr size_t kMaxContextualStrings = 100;

  // None when no installed model serves the locale.
  static std::shared_ptr<LegacyTranscriber> create(platform::SpeechEngine& engine, MainLoop& loop,
                                                   const std::string& locale,
                                                   std::vector<std::string> contextualStrings);
  ~LegacyTranscriber() override;

  void feed(std::span<const int16_t> samples) override;
  void finish(Completion completion) override;
  void cancel() override;

 private:
  explicit LegacyTranscriber(MainLoop& loop);
  void takeResults(const std::vector<platform::SpeechResult>& results);  // recognition thread
  void takeFinal();                                                      // recognition thread
  void takeError();                                                      // recognition thread
  // Takes and clears the pending completion, in one step; posts its call with `text`.
  void deliver(const std::string& text);

  MainLoop& loop_;
  std::unique_ptr<RecognitionWorker> worker_;
  std::string finals_;  // recognition thread only
  bool failed_ = false; // recognition thread only

  std::mutex mutex_;  // guards the three below
  std::string latest_;
  Completion finished_;
  std::shared_ptr<LegacyTranscriber> keepAlive_;  // while a completion is pending
};

}  // namespace orlin
