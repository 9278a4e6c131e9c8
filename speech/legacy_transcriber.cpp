/*
 * Turns the recognition worker's results into partial texts and one final text. The worker's
 * callbacks build up the confirmed text on the recognition thread and store the newest whole text
 * under the mutex, where the time limit set by finish() can read it from the loop. The final
 * result, an error and the time limit all end in deliver(), and the first of them to take the
 * pending completion wins.
 */
#include "speech/legacy_transcriber.h"

namespace orlin {

LegacyTranscriber::LegacyTranscriber(MainLoop& loop) : loop_(loop) {}

LegacyTranscriber::~LegacyTranscriber() = default;

std::shared_ptr<LegacyTranscriber> LegacyTranscriber::create(platform::SpeechEngine& engine, MainLoop& loop,
                                                             const std::string& locale,
                                                             std::vector<std::string> contextualStrings) {
  if (!engine.serves(locale)) return nullptr;
  // A longer list is cut without notice: of 130 strings the first 100 are kept, so the order the
  // caller gives matters.
  if (contextualStrings.size() > kMaxContextualStrings) contextualStrings.resize(kMaxContextualStrings);
  std::shared_ptr<LegacyTranscriber> t(new LegacyTranscriber(loop));
  // The transcriber owns the worker and the worker holds these callbacks, so a strong pointer in
  // them would be a cycle that is never released.
  std::weak_ptr<LegacyTranscriber> weak = t;
  RecognitionWorker::Callbacks callbacks;
  callbacks.onResults = [weak](const std::vector<platform::SpeechResult>& results) {
    if (auto self = weak.lock()) self->takeResults(results);
  };
  auto onError = [weak](const PlatformError&) {
    if (auto self = weak.lock()) self->takeError();
  };
  callbacks.onStartFailed = onError;
  callbacks.onResultsFailed = onError;
  callbacks.onFinalizeFailed = onError;
  callbacks.onEnded = [weak] {
    if (auto self = weak.lock()) self->takeFinal();
  };
  t->worker_ = std::make_unique<RecognitionWorker>(
      engine, platform::SpeechStreamOptions{locale, std::move(contextualStrings), true}, std::move(callbacks));
  return t;
}

void LegacyTranscriber::feed(std::span<const int16_t> samples) { worker_->feed(samples); }

// Final results are appended for good, while a volatile one is only shown after them and replaced
// by the next: final "one", volatile " tw", final " two" gives "one", "one tw", "one two".
void LegacyTranscriber::takeResults(const std::vector<platform::SpeechResult>& results) {
  for (const auto& result : results) {
    std::string text;
    if (result.isFinal) {
      finals_ += result.text();
      text = finals_;
    } else {
      text = finals_ + result.text();
    }
    {
      std::lock_guard lock(mutex_);
      latest_ = text;
    }
    loop_.post([weak = weak_from_this(), text] {
      auto self = weak.lock();
      if (self && self->onPartial) self->onPartial(text);
    });
  }
}

void LegacyTranscriber::takeFinal() {
  // After an error the text was already handed over (or the time limit will hand it over).
  if (failed_) return;
  if (finals_.empty()) {
    // Nothing was confirmed: the recognizer ends with an error, which hands over the latest text.
    takeError();
    return;
  }
  const std::string text = finals_;
  {
    std::lock_guard lock(mutex_);
    latest_ = text;
  }
  loop_.post([weak = weak_from_this(), text] {
    auto self = weak.lock();
    if (self && self->onPartial) self->onPartial(text);
  });
  deliver(text);
}

void LegacyTranscriber::takeError() {
  failed_ = true;
  std::string text;
  {
    std::lock_guard lock(mutex_);
    text = latest_;
  }
  deliver(text);
}

void LegacyTranscriber::deliver(const std::string& text) {
  Completion finished;
  std::shared_ptr<LegacyTranscriber> self;
  {
    std::lock_guard lock(mutex_);
    finished = std::move(finished_);
    // A moved-from std::function has an unspecified value, so it is cleared by hand for later
    // calls to find nothing here.
    finished_ = nullptr;
    self = std::move(keepAlive_);
  }
  if (!finished) return;
  // The posted call carries the strong pointer, so the transcriber lives at least until its
  // completion has run.
  loop_.post([finished = std::move(finished), self = std::move(self), text] { finished(text); });
}

void LegacyTranscriber::finish(Completion completion) {
  {
    std::lock_guard lock(mutex_);
    // Stored before endAudio(), because the end may be announced on the recognition thread at once
    // and deliver() would then find no completion. An error that came before this call found none
    // either; its text is handed over by the time limit below.
    finished_ = std::move(completion);
    keepAlive_ = shared_from_this();
  }
  worker_->endAudio();
  loop_.after(seconds(kFinishLimitSeconds), [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    std::string text;
    {
      std::lock_guard lock(self->mutex_);
      text = self->latest_;
    }
    self->deliver(text);
  });
}

void LegacyTranscriber::cancel() { worker_->cancel(); }

}  // namespace orlin
