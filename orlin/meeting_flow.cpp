/*
 * Follows one meeting at a time from the request to start it to the written notes. start() and
 * stop() only send requests; the segments and the end arrive through onEvent(), and finish()
 * writes the file and answers those waiting for the stop. notes_ exists while a meeting is
 * recorded, and starting_ covers the time before the helper replies. The reply callbacks hold this
 * object, so it must outlive its open requests.
 */
#include "orlin/meeting_flow.h"

#include "orlin/json_fields.h"
#include "orlin/xdg_paths.h"

namespace orlin::host {
namespace {

std::string field(const Json& object, const char* key) { return textField(object, key); }
long long integer(const Json& object, const char* key) { return integerField(object, key); }

}  // namespace

MeetingFlow::MeetingFlow(HelperChannel& helper, Notifier& notifier, Clock clock)
    : helper_(helper), notifier_(notifier), clock_(std::move(clock)) {}

void MeetingFlow::start(Respond respond) {
  if (notes_ || starting_) {
    respond(Json{{"ok", false}, {"error", "A meeting is already being recorded."}});
    return;
  }
  // Set before the request goes out, so a second start() is refused while the first has no meeting
  // id yet.
  starting_ = true;
  const double now = clock_();
  Json command{{"cmd", "meetingStart"}, {"stopWhenCallEnds", false}};
  // If the folder cannot be made, the meeting still starts, only without saved audio.
  if (keepAudio_ && makeDirectories(documentsDir_, 0755)) {
    command["saveAudio"] = true;
    command["audioPath"] = documentsDir_ + "/" + MeetingNotes::baseName(now) + ".wav";
  }
  helper_.request(std::move(command), [this, respond, now](const Json& reply) {
    starting_ = false;
    if (!flagField(reply, "ok")) {
      const std::string error = field(reply, "error").empty() ? "the helper refused" : field(reply, "error");
      respond(Json{{"ok", false}, {"error", error}});
      return;
    }
    const std::string id = field(reply, "meetingId");
    // "meetingStarted" may come before this reply. Notes with the same id are then kept, because
    // replacing them would lose segments already added.
    if (!notes_ || notes_->id() != id) notes_.emplace(id, now);
    Json answer{{"ok", true}, {"meetingId", id}};
    if (reply.contains("warnings") && reply["warnings"].is_array()) answer["warnings"] = reply["warnings"];
    respond(answer);
  });
}

void MeetingFlow::stop(Respond respond) {
  if (!notes_) {
    respond(Json{{"ok", false}, {"error", "No meeting is being recorded."}});
    return;
  }
  // Each caller is queued, but only the first sends the command; one result answers them all.
  waitingForStop_.push_back(respond);
  if (waitingForStop_.size() > 1) return;  // the stop is already asked for
  helper_.request(Json{{"cmd", "meetingStop"}}, [this](const Json& reply) {
    if (flagField(reply, "ok")) return;  // the notes follow "meetingStopped"
    // A helper that ends (or hangs and is ended) before "meetingStopped": helperGone() writes
    // the notes from what arrived.
    if (field(reply, "error") == "helper-gone") return;
    // The list is emptied before the calls, since a responder may call stop() again and change it
    // during the loop. notes_ stays, so the meeting remains active after a refused stop.
    auto waiting = std::move(waitingForStop_);
    waitingForStop_.clear();
    const std::string error = field(reply, "error").empty() ? "not recording" : field(reply, "error");
    for (auto& r : waiting) r(Json{{"ok", false}, {"error", error}});
  });
}

void MeetingFlow::onEvent(const Json& event) {
  const std::string name = field(event, "event");
  const std::string id = field(event, "meetingId");
  if (name == "meetingStarted") {
    if (!notes_ || notes_->id() != id) notes_.emplace(id, clock_());
  } else if (name == "meetingSegment") {
    // Segments of another meeting, or ones arriving after the notes were written, are dropped.
    if (!notes_ || notes_->id() != id) return;
    notes_->add({speakerFor(field(event, "source"), field(event, "speaker")), integer(event, "startMs"),
                 integer(event, "endMs"), field(event, "text")});
  } else if (name == "meetingStopped") {
    if (notes_ && notes_->id() == id) finish(event);
  }
}

void MeetingFlow::helperGone() {
  starting_ = false;
  if (!notes_) return;
  // No "meetingStopped" gives the length here, so it is taken from the clock, in seconds: a start
  // at 100.0 and an end at 162.5 give 62500 ms. A clock set back would make it negative, hence the
  // 0 below.
  const long long heardMs = static_cast<long long>((clock_() - notes_->startedAt()) * 1000);
  notifier_.notify("Orlin's helper ended during the meeting",
                   "The notes hold what was transcribed until then. Start the meeting notes again to go on.");
  finish(Json{{"durationMs", heardMs > 0 ? heardMs : 0}});
}

// Needs notes_ to be set; both callers check that first.
void MeetingFlow::finish(const Json& stopped) {
  const std::string audioPath = field(stopped, "audioPath");
  std::string error;
  std::optional<std::string> path;
  if (makeDirectories(documentsDir_, 0755))
    path = notes_->write(documentsDir_, integer(stopped, "durationMs"), audioPath, error);
  else
    error = "cannot create " + documentsDir_;
  Json answer{{"meetingId", notes_->id()}};
  if (path) {
    answer["ok"] = true;
    answer["notes"] = *path;
    if (!audioPath.empty()) answer["audioPath"] = audioPath;
  } else {
    answer["ok"] = false;
    answer["error"] = error;
    notifier_.notify("Orlin could not save the meeting notes", error);
  }
  // Cleared before anyone is answered, so a responder can start the next meeting at once.
  notes_.reset();
  auto waiting = std::move(waitingForStop_);
  waitingForStop_.clear();
  for (auto& r : waiting) r(answer);
}

}  // namespace orlin::host
