// Short sounds marking the moments of a dictation or a meeting ("start", "stop", "cancel",
// "lock"), chosen by the host. Main thread only.
#pragma once

#include "platform/sound_player.h"

#include <map>
#include <memory>
#include <string>

namespace orlin {

class Cues {
 public:
  explicit Cues(platform::SoundPlayer* player) : player_(player) {}

  // Replaces every loaded sound; entries whose file cannot be played are skipped.
  void load(const std::map<std::string, std::string>& paths);
  // Plays the named cue from its start at the current volume (nothing if disabled or unknown).
  void play(const std::string& name);
  bool has(const std::string& name) const { return sounds_.count(name) > 0; }

  float volume = 0.6f;
  bool enabled = true;

 private:
  platform::SoundPlayer* player_;
  std::map<std::string, std::unique_ptr<platform::Sound>> sounds_;
};

}  // namespace orlin
