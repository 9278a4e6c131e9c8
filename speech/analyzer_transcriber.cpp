/*
 * Turns the recognition worker's results into a growing text. create() starts the worker, feed()
 * hands it audio, and takeResults() folds each batch into the final and provisional text and posts
 * changes to the main loop. finish() stores the completion and ends the audio; the worker's end
 * then reaches deliver(), which posts the whole text. The text fields belong to the recognition
 * thread, while the mutex covers what finish(), cancel() and deliver() share.
 */
#include "speech/analyzer_transcriber.h"

#include "host/io.h"

namespace orlin {

std::string trimmed(const std::string& text) {
  const char* blank = " \t\n\r\v\f";
  const size_t first = text.find_first_not_of(blank);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

AnalyzerTranscriber::AnalyzerTranscriber(MainLoop& loop, std::string locale) : loop_(loop), locale_(std::move(locale)) {}

AnalyzerTranscriber::~AnalyzerTranscriber() = default;

std::shared_ptr<AnalyzerTranscriber> AnalyzerTranscriber::create(platform::SpeechEngine& engine, MainLoop& loop,
                                                                 std::string locale,
                                                                 std::vector<std::string> contextualStrings,
                                                                 std::vector<std::string> alternates) {
  std::shared_ptr<AnalyzerTranscriber> t(new AnalyzerTranscriber(loop, std::move(locale)));
  t->start(engine, std::move(contextualStrings), std::move(alternates));
  return t;
}

void AnalyzerTranscriber::start(platform::SpeechEngine& engine, std::vector<std::string> contextualStrings,
                                std::vector<std::string> alternates) {
  if (contextualStrings.size() > kMaxContextualStrings) contextualStrings.resize(kMaxContextualStrings);
  // The worker belongs to this object, so callbacks holding a strong pointer would form a cycle
  // and neither would be freed. The weak pointer exists only once create() has put the object in a
  // shared_ptr, which is why this is not done in the constructor.
  std::weak_ptr<AnalyzerTranscriber> weak = weak_from_this();
  RecognitionWorker::Callbacks callbacks;
  callbacks.onStartFailed = [](const PlatformError& e) { IO::log("analyzer start failed: " + e.description); };
  callbacks.onResultsFailed = [](const PlatformError& e) { IO::log("transcriber results ended: " + e.description); };
  callbacks.onFinalizeFailed = [](const PlatformError& e) { IO::log("finalize failed: " + e.description); };
  callbacks.onResults = [weak](const std::vector<platform::SpeechResult>& results) {
    if (auto self = weak.lock()) self->takeResults(results);
  };
  callbacks.onEnded = [weak] {
    if (auto self = weak.lock()) self->deliver();
  };
  worker_ = std::make_unique<RecognitionWorker>(
      engine, platform::SpeechStreamOptions{locale_, std::move(contextualStrings), true, std::move(alternates)}, std::move(callbacks));
}

void AnalyzerTranscriber::feed(std::span<const int16_t> samples) { worker_->feed(samples); }

void AnalyzerTranscriber::takeResults(const std::vector<platform::SpeechResult>& results) {
  for (const auto& result : results) {
    if (result.isFinal) {
      finals_ += result.text();
      // A blank final result leaves the language alone, so trailing silence cannot replace the one
      // heard with real words.
      if (!result.locale.empty() && !trimmed(result.text()).empty()) heardLocale_ = result.locale;
      volatile_.clear();
      for (const auto& run : result.runs)
        if (run.confidence) {
          confSum_ += *run.confidence;
          ++confCount_;
        }
    } else {
      // Provisional text replaces its predecessor instead of adding to it: after the final
      // "Hello", " wor" and then " world" publish "Hello wor" and "Hello world".
      volatile_ = result.text();
    }
    std::string combined = finals_ + volatile_;
    // A final result that merely confirms the provisional text gives the same string and is not
    // published again.
    if (combined == lastPublished_) continue;
    lastPublished_ = combined;
    loop_.post([weak = weak_from_this(), text = std::move(combined)] {
      auto self = weak.lock();
      if (self && self->onPartial) self->onPartial(text);
    });
  }
}

void AnalyzerTranscriber::finish(Completion completion) {
  {
    std::lock_guard lock(mutex_);
    // A second finish(), or one after cancel(), returns here and its completion is never called.
    if (closed_) return;
    closed_ = true;
    completion_ = std::move(completion);
    // The caller may drop its last pointer right after this call; without this one the weak
    // callbacks would find nothing and the completion would be lost.
    keepAlive_ = shared_from_this();
  }
  worker_->endAudio();
}

void AnalyzerTranscriber::deliver() {
  Completion completion;
  std::shared_ptr<AnalyzerTranscriber> self;
  {
    std::lock_guard lock(mutex_);
    completion = std::move(completion_);
    self = std::move(keepAlive_);
  }
  // Empty when cancel() cleared it or finish() was never called.
  if (!completion) return;
  // The task carries the strong pointer along, so the object lives at least until the completion
  // has run.
  loop_.post([completion = std::move(completion), self = std::move(self), text = trimmed(finals_ + volatile_)] {
    completion(text);
  });
}

void AnalyzerTranscriber::cancel() {
  std::shared_ptr<AnalyzerTranscriber> pending;  // a finish() in progress: dropped after the worker stops
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    completion_ = nullptr;
    pending = std::move(keepAlive_);
  }
  worker_->cancel();
}

double AnalyzerTranscriber::confidence() const { return confCount_ == 0 ? 0.0 : confSum_ / confCount_; }

}  // namespace orlin
