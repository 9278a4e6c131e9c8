#include "desktop/keys.h"

#include <algorithm>

namespace orlin::Keys {

void post(platform::KeyPoster* poster, uint16_t key, uint64_t flags) {
  if (poster) poster->post(key, flags);
}

std::optional<uint16_t> namedKey(const std::string& name) {
  if (name == "return") return 36;
  if (name == "tab") return 48;
  if (name == "escape") return 53;
  if (name == "z") return 6;
  return std::nullopt;
}

uint64_t keyCommandFlags(const std::vector<std::string>& mods) {
  auto has = [&](const char* m) { return std::find(mods.begin(), mods.end(), m) != mods.end(); };
  uint64_t flags = 0;
  if (has("cmd")) flags |= platform::KeyFlags::command;
  if (has("shift")) flags |= platform::KeyFlags::shift;
  return flags;
}

}  // namespace orlin::Keys
