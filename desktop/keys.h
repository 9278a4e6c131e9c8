// Synthetic keystrokes the helper posts on the user's behalf (paste, copy, Return, shortcuts).
#pragma once

#include "platform/keys.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orlin::Keys {

inline constexpr uint16_t kV = 9;
inline constexpr uint16_t kC = 8;
inline constexpr uint16_t kReturn = 36;

// Posts key down and key up with exactly `flags`; does nothing without a poster.
void post(platform::KeyPoster* poster, uint16_t key, uint64_t flags);

// The keys the "key" command may post: "return", "tab", "escape", "z".
std::optional<uint16_t> namedKey(const std::string& name);
// The flags of the "key" command's modifier names: "cmd" and "shift"; others are ignored.
uint64_t keyCommandFlags(const std::vector<std::string>& mods);

}  // namespace orlin::Keys
