// Synthetic keystrokes the helper posts on the user's behalf (paste, copy, Return, shortcuts).
#pragma once

#include "platform/keys.h"
#include "platform/main_loop.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orlin::Keys {

inline constexpr uint16_t kV = 9;
inline constexpr uint16_t kC = 8;
inline constexpr uint16_t kReturn = 36;

// Posts key down and key up with exactly `flags`; does nothing without a poster.
void post(platform::KeyPoster* poster, uint16_t key, uint64_t flags);

// How long a keystroke may wait to go out (a desktop asking the user's consent) before it counts
// as not posted; the portal drops keys that waited longer.
inline constexpr double kPostAnswerWait = 2.0;

// Posts as `post` does; `done` runs once on the main thread with whether the keystroke went out
// (false without a poster, when the poster dropped it, or when it has not gone out within
// kPostAnswerWait).
void postThen(MainLoop& loop, platform::KeyPoster* poster, uint16_t key, uint64_t flags,
              std::function<void(bool posted)> done);

// The keys the "key" command may post: "return", "tab", "escape", "z".
std::optional<uint16_t> namedKey(const std::string& name);
// The flags of the "key" command's modifier names: "cmd" and "shift"; others are ignored.
uint64_t keyCommandFlags(const std::vector<std::string>& mods);

}  // namespace orlin::Keys
