// A conversation for a meeting's two sources, the microphone ("You") and the call audio
// ("Others"), built from recorded speech: the sides take turns of one to three sentences with
// pauses between them, now and then one side cuts in before the other has finished, and once in
// a while nobody speaks for several seconds. The microphone's track carries a faint noise floor
// throughout, as a real microphone does; the call's track is silent between its turns. The same
// every run.
//
// The microphone speaks with one natural voice of the held-out set (then the training set), the
// call with the other two and the LibriVox recordings of the Whisper reference clips.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orlin::bench {

struct ConversationTurn {
  bool mic = false;  // said into the microphone, else by the call
  double startSec = 0, endSec = 0;
  std::string text;
};

struct Conversation {
  std::vector<int16_t> mic, call;  // 16 kHz mono, the same length
  std::vector<ConversationTurn> turns;  // in the order they start

  double seconds() const { return static_cast<double>(mic.size()) / 16000.0; }
  // What one side said, turn after turn.
  std::string textOf(bool mic) const;
};

// A conversation of about `seconds` (it ends with the turn that passes them, and a second of
// quiet). Empty when the natural-voice recordings cannot be had.
Conversation makeConversation(double seconds);

}  // namespace orlin::bench
