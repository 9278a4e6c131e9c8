/*
 * Merges two separately kept facts, the dictation phase and whether a meeting runs, into the one
 * state shown; events and meeting changes both go through change(), which stores the facts and
 * reports whether the merged state differs.
 */
#include "orlin/app_state.h"

#include "orlin/json_fields.h"

namespace orlin::host {

const char* stateName(AppState state) {
  switch (state) {
    case AppState::recording: return "recording";
    case AppState::transcribing: return "transcribing";
    case AppState::meeting: return "meeting";
    case AppState::idle: break;
  }
  return "idle";
}

bool AppStateTracker::onEvent(const Json& event) {
  const std::string name = textField(event, "event");
  if (name == "recording") return change(Dictating::recording, meeting_);
  if (name == "stopped") return change(Dictating::transcribing, meeting_);
  if (name == "transcript" || name == "cancelled" || name == "error") return change(Dictating::no, meeting_);
  return false;
}

bool AppStateTracker::setMeeting(bool active) { return change(dictating_, active); }

bool AppStateTracker::reset() { return change(Dictating::no, meeting_); }

// Compares the shown state, not the fields: a meeting that starts while a dictation records is
// stored but gives false, and shows once the dictation ends.
bool AppStateTracker::change(Dictating dictating, bool meeting) {
  const AppState before = state();
  dictating_ = dictating;
  meeting_ = meeting;
  return state() != before;
}

AppState AppStateTracker::state() const {
  // A dictation during a meeting shows as the dictation: it is what the keys just did.
  if (dictating_ == Dictating::recording) return AppState::recording;
  if (dictating_ == Dictating::transcribing) return AppState::transcribing;
  return meeting_ ? AppState::meeting : AppState::idle;
}

}  // namespace orlin::host
