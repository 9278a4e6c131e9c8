/*
 * Takes each transcript that has text through a chain of asynchronous steps: an optional model
 * request, an insert request unless a command failed, then a history record. A step ends by
 * sending a request whose reply handler starts the next one, and finish() closes the chain and
 * pulls the next transcript from the queue. The busy flag spans the whole chain, so a path that
 * sets it has to reach finish(), or later transcripts would wait forever. Handlers capture the
 * object itself, so it must outlive the requests it has sent.
 */
#include "orlin/dictation_flow.h"

#include "orlin/helper_notices.h"
#include "orlin/json_fields.h"
#include "orlin/text_joining.h"

namespace orlin::host {
namespace {

std::string field(const Json& object, const char* key) { return textField(object, key); }

}  // namespace

std::string commandInput(const std::string& instruction, const std::string& selection) {
  if (selection.empty()) return "Instruction: " + instruction;
  return "Instruction: " + instruction + "\n\nSelected text:\n" + selection;
}

DictationFlow::DictationFlow(HelperChannel& helper, Notifier& notifier, HistoryStore* history, Clock clock)
    : helper_(helper), notifier_(notifier), history_(history), clock_(std::move(clock)) {}

void DictationFlow::onRecording(const Json& event) {
  const std::string id = field(event, "id");
  if (id.empty()) return;
  constexpr size_t kKept = 16;  // transcripts that never come must not pile up
  // Forgets all names rather than the oldest one; a transcript that still comes then only lacks
  // its microphone's name in the notice.
  if (devices_.size() >= kKept) devices_.clear();
  devices_[id] = field(event, "device");
}

void DictationFlow::nothingHeard(const Json& event) {
  // An id that was never recorded, or was cleared since, gives an empty device name.
  const auto it = devices_.find(field(event, "id"));
  const std::string device = it == devices_.end() ? "" : it->second;
  // A missing or non-numeric level is passed on as 1, so it is not mistaken for a measured 0.
  double peak = 1;
  if (auto p = event.find("peakLevel"); p != event.end() && p->is_number()) peak = p->get<double>();
  const Notice notice = nothingHeardNotice(device, flagField(event, "micMuted"), peak);
  notifier_.notify(notice.title, notice.body);
}

void DictationFlow::onTranscript(const Json& event) {
  // The notice looks the microphone up by id, so it has to run before the entry is erased.
  if (field(event, "text").empty()) nothingHeard(event);
  devices_.erase(field(event, "id"));
  queue_.push_back(event);
  if (!busy_) next();
}

// Starts the first queued transcript that has text and returns with busy_ set. Empty ones are
// dropped without a history record or an onDone call.
void DictationFlow::next() {
  while (!queue_.empty()) {
    Json event = std::move(queue_.front());
    queue_.pop_front();
    const std::string text = field(event, "text");
    if (text.empty()) continue;  // nothing was heard
    // Set before the request, because a reply handler may run before request() returns, as
    // HelperLink does when the helper is gone.
    busy_ = true;
    const bool command = field(event, "mode") == "command";
    if (!command && !config_.polish) {
      insert(event, text);
      return;
    }
    Json request{{"cmd", "polishLocal"},
                 {"instructions", command ? config_.commandInstructions : config_.polishInstructions},
                 {"input", command ? commandInput(text, field(event, "selection")) : text}};
    helper_.request(std::move(request), [this, event](const Json& reply) { polished(event, reply); });
    return;
  }
  busy_ = false;
}

// An answer wins even if the reply also carries an error. Without one, a command ends with nothing
// inserted and is recorded with an empty final text, while a plain dictation falls back to the
// words as heard.
void DictationFlow::polished(const Json& event, const Json& reply) {
  const bool command = field(event, "mode") == "command";
  const std::string answer = field(reply, "text");
  std::string error = field(reply, "error");
  if (!answer.empty()) {
    insert(event, answer);
    return;
  }
  if (error.empty()) error = "the model gave an empty answer";
  if (command) {
    notifier_.notify("Orlin: the command could not be carried out (" + error + ")",
                     "Nothing was changed. Start a local model server (for example llama-server --port 8080) "
                     "or set [polish] server in config.toml.");
    finish(event, "");
    return;
  }
  notifier_.notify("Orlin: polishing failed (" + error + "); the text was typed as heard",
                   "Start a local model server (for example llama-server --port 8080), set [polish] server, "
                   "or set [polish] enabled = false in config.toml.");
  insert(event, field(event, "text"));
}

void DictationFlow::insert(const Json& event, const std::string& text) {
  std::string finalText = text;
  const Json context = objectField(event, "context");
  // Only where the application told the text before the caret; a command replaces a selection.
  if (config_.spacing && field(event, "mode") != "command" && context.contains("textBefore") &&
      context["textBefore"].is_string())
    finalText = joinToTextBefore(text, context["textBefore"].get<std::string>());
  // Where no application was in front when the dictation started, the helper is asked again
  // now: with still none, the text can land nowhere and is left on the clipboard.
  const bool frontKnown = !context.is_object() || context.contains("appName");
  // Only a context object without appName leads to the question below. A command skips it, because
  // it replaces a selection.
  if (frontKnown || field(event, "mode") == "command") return paste(event, finalText, true);
  helper_.request(Json{{"cmd", "axFocus"}}, [this, event, finalText](const Json& focus) {
    // Every sign of a target has to be missing from a reply without an error. An error such as
    // helper-gone says nothing about the focus, so the paste then goes ahead as usual.
    const bool noTarget = focus.is_object() && !focus.contains("error") && field(focus, "bundleId").empty() &&
                          field(focus, "app").empty() && !focus.contains("role");
    paste(event, finalText, !noTarget);
  });
}

void DictationFlow::paste(const Json& event, const std::string& finalText, bool landed) {
  Json request{{"cmd", "insert"}, {"text", finalText}, {"restoreDelayMs", config_.restoreDelayMs}};
  // The user is to find the text on the clipboard, so the helper is told not to put the former
  // content back.
  if (!landed) request["restoreClipboard"] = false;
  helper_.request(std::move(request), [this, event, finalText, landed](const Json& reply) {
    if (!landed && flagField(reply, "ok")) {
      const Notice notice = noTargetNotice();
      notifier_.notify(notice.title, notice.body);
    }
    if (!flagField(reply, "ok")) {
      const std::string error = field(reply, "error");
      if (error == "accessibility")
        notifier_.notify("Orlin cannot type into other applications",
                         "The accessibility bus (AT-SPI) or the X server's XTest extension is not available. "
                         "Run Orlin in an X11 desktop session with at-spi2-core installed.");
      else
        notifier_.notify("Orlin could not insert the text (" + (error.empty() ? "unknown error" : error) + ")",
                         "The text is kept in `orlin history`.");
    }
    // A failed insert ends here too, so the text still reaches the history and the queue moves on.
    finish(event, finalText);
  });
}

void DictationFlow::finish(const Json& event, const std::string& finalText) {
  Dictation d;
  d.time = clock_();
  d.app = field(objectField(event, "context"), "appName");
  d.mode = field(event, "mode");
  d.rawText = field(event, "text");
  d.finalText = finalText;
  d.audioPath = field(event, "audioPath");
  if (history_ && !history_->add(d))
    notifier_.notify("Orlin could not save the dictation in its history", history_->error());
  // busy_ is still set here, so a transcript that arrives from within onDone is queued and started
  // by the next() below.
  if (onDone) onDone(d);
  busy_ = false;
  next();
}

}  // namespace orlin::host
