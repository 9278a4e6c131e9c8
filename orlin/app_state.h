// What the app is doing, as the status icon shows it: idle, recording a dictation, waiting for
// its text, or taking meeting notes. Follows the helper's dictation events.
#pragma once

#include "orlin/helper_channel.h"

#include <string>

namespace orlin::host {

enum class AppState { idle, recording, transcribing, meeting };

// "idle", "recording", "transcribing", "meeting".
const char* stateName(AppState state);

class AppStateTracker {
 public:
  // Takes a helper event; true when the state changed.
  bool onEvent(const Json& event);
  // Meeting notes started or ended; true when the state changed.
  bool setMeeting(bool active);
  // The helper ended: no dictation is under way any more.
  bool reset();
  AppState state() const;

 private:
  enum class Dictating { no, recording, transcribing };
  bool change(Dictating dictating, bool meeting);
  Dictating dictating_ = Dictating::no;
  bool meeting_ = false;
};

}  // namespace orlin::host
