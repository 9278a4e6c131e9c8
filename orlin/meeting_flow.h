// Meeting notes from the app's side: starts and stops the helper's meeting, collects its
// segments, and when the meeting has stopped writes them as a Markdown file into the documents
// folder, beside the mixed audio when that is kept.
#pragma once

#include "orlin/helper_channel.h"
#include "orlin/meeting_notes.h"
#include "orlin/notifier.h"

#include <functional>
#include <optional>
#include <vector>

namespace orlin::host {

class MeetingFlow {
 public:
  using Respond = std::function<void(const Json& reply)>;
  using Clock = std::function<double()>;
  MeetingFlow(HelperChannel& helper, Notifier& notifier, Clock clock);

  void setDocumentsDir(const std::string& dir) { documentsDir_ = dir; }
  void setKeepAudio(bool keep) { keepAudio_ = keep; }

  // `respond` gets {"ok": true, "meetingId"} or {"ok": false, "error"}.
  void start(Respond respond);
  // `respond` gets, once the notes are written, {"ok": true, "meetingId", "notes", "audioPath"?}
  // or {"ok": false, "error"}.
  void stop(Respond respond);
  // "meetingStarted", "meetingSegment" and "meetingStopped" events.
  void onEvent(const Json& event);
  // The helper ended: a meeting in progress is written from the segments received so far and
  // whoever waits for its stop is answered; a new meeting can start with the next helper.
  void helperGone();

  bool active() const { return notes_.has_value(); }

 private:
  void finish(const Json& stopped);

  HelperChannel& helper_;
  Notifier& notifier_;
  Clock clock_;
  std::string documentsDir_;
  bool keepAudio_ = false;
  bool starting_ = false;
  std::optional<MeetingNotes> notes_;
  std::vector<Respond> waitingForStop_;
};

}  // namespace orlin::host
