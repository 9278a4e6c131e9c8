// Fetching the Whisper model at the first start. When the helper says it is ready with dictation
// on the basic engine (PocketSphinx) while a Whisper model is chosen, the model is asked for
// ("ensureAssets"); its progress shows in a notification that updates in place, on the terminal
// and in the status icon's title, and the outcome is told: the model is in use, or why it could
// not be fetched and how to try again. Dictation goes on meanwhile. Nothing here waits.
#pragma once

#include "orlin/helper_channel.h"
#include "orlin/notifier.h"

#include <cstdint>
#include <functional>
#include <string>

namespace orlin::host {

class ModelDownload {
 public:
  ModelDownload(HelperChannel& helper, Notifier& notifier) : helper_(helper), notifier_(notifier) {}

  // The helper's "ready": `model` is the one the settings choose, `locale` the language.
  void onReady(const Json& ready, const std::string& model, const std::string& locale);
  // An "assetsProgress" event.
  void onProgress(const Json& event);
  bool active() const { return active_; }

  // What the status icon's title says now ("" when nothing is downloading).
  std::function<void(const std::string& text)> onTitle;
  // Progress for the terminal (bytes); `finished` once at the end, whatever the outcome.
  std::function<void(const std::string& model, std::uint64_t received, std::uint64_t total)> onBytes;
  std::function<void()> onFinished;

  static constexpr const char* kNoticeKey = "model-download";

 private:
  void replied(const Json& reply);
  void tell(const std::string& title, const std::string& body, bool transient);

  HelperChannel& helper_;
  Notifier& notifier_;
  bool active_ = false;
  bool failed_ = false;  // told once a run; `orlin models get` or a restart tries again
  std::string model_;
  std::string locale_;
  int shownPercent_ = -1;
};

}  // namespace orlin::host
