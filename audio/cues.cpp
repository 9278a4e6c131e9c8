/*
 * Keeps playable sounds by cue name; loading clears the old set first, so without a player no cue
 * remains.
 */
#include "audio/cues.h"

namespace orlin {

void Cues::load(const std::map<std::string, std::string>& paths) {
  sounds_.clear();
  if (!player_) return;
  for (const auto& [name, path] : paths)
    if (auto sound = player_->load(path)) sounds_[name] = std::move(sound);
}

void Cues::play(const std::string& name) {
  if (!enabled) return;
  auto it = sounds_.find(name);
  if (it == sounds_.end()) return;
  it->second->playFromStart(volume);
}

}  // namespace orlin
