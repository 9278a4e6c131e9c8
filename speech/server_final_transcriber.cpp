/*
 * Runs an on-device transcriber while keeping a copy of the audio, which goes to the final text
 * server at the end. Partial texts come from the on-device side alone. finish() starts both, each
 * stores its answer and calls settle(), and settle() completes once, with the server's text if it
 * gave one and the on-device text otherwise.
 */
#include "speech/server_final_transcriber.h"

namespace orlin {

std::shared_ptr<ServerFinalTranscriber> ServerFinalTranscriber::create(std::shared_ptr<LiveTranscriber> onDevice,
                                                                       FinalTextServer& server, std::string locale,
                                                                       std::vector<std::string> contextualStrings) {
  std::shared_ptr<ServerFinalTranscriber> t(
      new ServerFinalTranscriber(std::move(onDevice), server, std::move(locale), std::move(contextualStrings)));
  // Weak, because the on-device transcriber is owned by this object and a strong pointer in its
  // callback would keep both alive for good.
  t->onDevice_->onPartial = [weak = std::weak_ptr<ServerFinalTranscriber>(t)](const std::string& text) {
    auto self = weak.lock();
    if (self && self->onPartial) self->onPartial(text);
  };
  return t;
}

ServerFinalTranscriber::ServerFinalTranscriber(std::shared_ptr<LiveTranscriber> onDevice, FinalTextServer& server,
                                               std::string locale, std::vector<std::string> contextualStrings)
    : onDevice_(std::move(onDevice)),
      server_(server),
      locale_(std::move(locale)),
      contextualStrings_(std::move(contextualStrings)) {}

void ServerFinalTranscriber::feed(std::span<const int16_t> samples) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    audio_.insert(audio_.end(), samples.begin(), samples.end());
  }
  onDevice_->feed(samples);
}

void ServerFinalTranscriber::finish(Completion completion) {
  std::vector<int16_t> audio;
  {
    std::lock_guard lock(mutex_);
    // A second finish(), or one after cancel(), returns here and its completion is never called.
    if (closed_) return;
    closed_ = true;
    audio.swap(audio_);
  }
  // Set before either side is started, since settle() drops out when there is no completion to
  // call.
  completion_ = std::move(completion);
  keepAlive_ = shared_from_this();
  std::weak_ptr<ServerFinalTranscriber> weak = keepAlive_;
  // Both run at once: the server's answer is taken as soon as it comes; the on-device text
  // waits for the server's answer or its bound.
  onDevice_->finish([weak](const std::string& text) {
    if (auto self = weak.lock()) {
      self->onDeviceText_ = text;
      self->settle();
    }
  });
  server_.transcribe(std::move(audio), locale_, contextualStrings_, [weak](std::optional<std::string> text) {
    if (auto self = weak.lock()) {
      self->serverAnswered_ = true;
      self->serverText_ = std::move(text);
      self->settle();
    }
  });
}

// Runs after each answer, in either order. An on-device text that comes first waits; if the server
// then answers with none, that text is delivered. If the server answers with none first, the
// on-device text is delivered on arrival.
void ServerFinalTranscriber::settle() {
  if (!completion_) return;
  std::string text;
  if (serverAnswered_ && serverText_) {
    text = *serverText_;
  } else if (serverAnswered_ && onDeviceText_) {
    text = *onDeviceText_;
  } else {
    return;
  }
  Completion completion = std::move(completion_);
  // Cleared before the call, so the slower side's settle() finds nothing left to deliver.
  completion_ = nullptr;
  auto self = std::move(keepAlive_);  // released once this call returns
  completion(text);
}

void ServerFinalTranscriber::cancel() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    audio_.clear();
  }
  // Without a completion, a server answer still on its way has no effect when it arrives.
  completion_ = nullptr;
  keepAlive_.reset();
  onDevice_->cancel();
}

}  // namespace orlin
