// What happens to a finished dictation: the helper's "transcript" is optionally polished by the
// local model, inserted into the front application (after a space and with a capital where the
// text before the caret asks for them), and recorded in the history. A command
// recording sends the selection and the spoken instruction to the local model and replaces the
// selection with its answer. Transcripts are handled one at a time, in arrival order, so texts
// never overtake each other.
#pragma once

#include "orlin/config.h"
#include "orlin/helper_channel.h"
#include "orlin/history_store.h"
#include "orlin/notifier.h"

#include <deque>
#include <functional>
#include <map>

namespace orlin::host {

class DictationFlow {
 public:
  using Clock = std::function<double()>;  // seconds since 1970
  DictationFlow(HelperChannel& helper, Notifier& notifier, HistoryStore* history, Clock clock);

  void setConfig(const Config& config) { config_ = config; }
  void setHistory(HistoryStore* history) { history_ = history; }
  // A "recording" event: the microphone it records from, named when nothing is heard.
  void onRecording(const Json& event);
  // A "transcript" event from the helper.
  void onTranscript(const Json& event);
  // Called after each dictation is done (inserted or given up); for tests and measurements.
  std::function<void(const Dictation&)> onDone;

  bool busy() const { return busy_; }

 private:
  void next();
  void polished(const Json& event, const Json& reply);
  // Types `text`, joined to the text before the caret unless the settings say otherwise.
  void insert(const Json& event, const std::string& text);
  // Pastes `finalText`; without a place to land it stays on the clipboard, with a notice.
  void paste(const Json& event, const std::string& finalText, bool landed);
  void nothingHeard(const Json& event);
  void finish(const Json& event, const std::string& finalText);

  HelperChannel& helper_;
  Notifier& notifier_;
  HistoryStore* history_;
  Clock clock_;
  Config config_;
  std::deque<Json> queue_;
  std::map<std::string, std::string> devices_;  // recording id -> microphone, until its transcript
  bool busy_ = false;
};

// The input sent to the local model for a command recording.
std::string commandInput(const std::string& instruction, const std::string& selection);

}  // namespace orlin::host
