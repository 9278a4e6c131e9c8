/*
 * Drives one model download through the helper's messages. onReady() decides whether one is
 * needed, records the model and locale and sends the request; onProgress() passes on the events
 * for that locale; replied() ends it and tells the outcome. `active_` stops a second request while
 * one is out, and `failed_` stops further ones after a refusal. The notices share one key, so each
 * takes the place of the one before.
 */
#include "orlin/model_download.h"

#include "orlin/json_fields.h"
#include "orlin/log_line.h"
#include "orlin/model_store.h"

namespace orlin::host {
namespace {

constexpr const char* kMeanwhile = "Dictation uses the basic engine until the model has downloaded.";

std::uint64_t bytesField(const Json& event, const char* key) {
  // A missing or negative count becomes 0 before the change to unsigned.
  const long long v = integerField(event, key, 0);
  return v > 0 ? static_cast<std::uint64_t>(v) : 0;
}

}  // namespace

void ModelDownload::onReady(const Json& ready, const std::string& model, const std::string& locale) {
  if (active_ || failed_ || model.empty()) return;
  // "whisper": the model is there; nothing said: a helper without Whisper models.
  if (textField(ready, "speechEngine") != "pocketsphinx") return;
  active_ = true;
  model_ = model;
  locale_ = locale;
  // No percentage equals -1, so the first event is shown even at 0 %.
  shownPercent_ = -1;
  logLine("the speech model " + model + " is not installed; asking the helper to download it");
  tell("Orlin is downloading its speech model", model + " is fetched once from the Hugging Face hub. " + kMeanwhile, false);
  if (onTitle) onTitle("Orlin: downloading the speech model " + model);
  // The handler keeps `this`, so this object must still exist when the reply comes.
  helper_.request(Json{{"cmd", "ensureAssets"}, {"locale", locale}}, [this](const Json& reply) { replied(reply); });
}

void ModelDownload::onProgress(const Json& event) {
  if (!active_ || textField(event, "locale") != locale_) return;
  const std::string model = textField(event, "model", model_);
  const std::uint64_t received = bytesField(event, "receivedBytes");
  const std::uint64_t total = bytesField(event, "totalBytes");
  // The bytes go out with each accepted event; the notice and the title change only with the whole
  // percent.
  if (onBytes) onBytes(model, received, total);
  // 50 of 200 bytes gives 25. The min() caps the result at 100, and an unknown total counts as 0
  // %.
  const int percent = total > 0 ? static_cast<int>(static_cast<double>(std::min(received, total)) * 100 / static_cast<double>(total)) : 0;
  if (percent == shownPercent_) return;
  shownPercent_ = percent;
  const std::string amount = byteSize(received) + " of " + byteSize(total);
  tell("Orlin is downloading its speech model (" + std::to_string(percent) + " %)", model + ": " + amount + ". " + kMeanwhile,
       true);
  if (onTitle) onTitle("Orlin: downloading " + model + ", " + std::to_string(percent) + " % (" + amount + ")");
}

void ModelDownload::replied(const Json& reply) {
  active_ = false;
  // Progress is closed and the title emptied before the outcome is examined, so each path below
  // leaves them tidy.
  if (onFinished) onFinished();
  if (onTitle) onTitle("");
  const std::string error = textField(reply, "error");
  if (error == "helper-gone") {
    logLine("the helper ended during the download of " + model_ + "; the next helper goes on with it");
    // `failed_` stays false here, which is what lets the next "ready" start over.
    return;  // the next "ready" asks again; the download continues where it stopped
  }
  // An error without a status is given the prefix "error: ", so both forms of failure take the
  // same path below.
  const std::string status = textField(reply, "status", error.empty() ? "error: no answer" : "error: " + error);
  if (status == "installed") {
    logLine("the speech model " + model_ + " is installed; dictation uses it");
    tell("Orlin's speech model is ready", "Dictation now uses " + model_ + ".", false);
    return;
  }
  // Set for an unsupported language as well as for a failed download.
  failed_ = true;
  // A folder the settings name is never downloaded into: the setting is what to mend.
  const std::string retry = validModelName(model_)
                                ? "To try again: orlin models get " + model_ + " (or restart Orlin)."
                                : "Check [speech] model in config.toml: the folder must hold a Whisper model.";
  if (status == "unsupported") {
    logLine("the speech model " + model_ + " does not know " + locale_);
    tell("Orlin's speech model does not know " + locale_,
         model_ + " has no " + locale_ + ": dictation stays on the basic engine. Choose another model in config.toml "
         "([speech] model, such as \"openai/whisper-base\").", false);
    return;
  }
  std::string why = status.rfind("error: ", 0) == 0 ? status.substr(7) : status;
  if (why.empty()) why = "no reason given";
  // Another sentence follows the reason, so "disk full" becomes "disk full." The line above makes
  // sure there is a last character to look at.
  if (why.back() != '.' && why.back() != '!' && why.back() != '?') why += '.';
  logLine("the speech model " + model_ + " could not be fetched: " + why);
  tell("Orlin could not fetch its speech model", model_ + ": " + why + " Dictation uses the basic engine meanwhile. " + retry,
       false);
}

void ModelDownload::tell(const std::string& title, const std::string& body, bool transient) {
  notifier_.notifyInPlace(kNoticeKey, title, body, transient);
}

}  // namespace orlin::host
