// A global shortcut as the host configures it (modifier names, at most one key, at most one extra
// mouse button), the key-name vocabulary, and the actions a shortcut can trigger.
#pragma once

#include "shortcuts/modifier_set.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlin {

struct Binding {
  ModifierSet mods;
  std::optional<uint16_t> key;          // virtual key code
  std::optional<int64_t> mouseButton;   // 0-based button number (2 middle, 3 and up extras)

  // Builds a binding from the host's list of names ("cmd", "shift", "space", "mouse4"), or
  // nothing when the list describes none.
  static std::optional<Binding> init(const std::vector<std::string>& parts);

  bool isModifierOnly() const { return !key && !mouseButton && !mods.empty(); }
  bool operator==(const Binding&) const = default;

  // The five modifier names.
  static const std::vector<std::string>& modifierNames();
  // Key name to code, and back. A code outside the table has no name.
  static std::optional<uint16_t> keyCode(std::string_view name);
  static std::optional<std::string_view> keyName(uint16_t code);
  static size_t keyCodeCount();
};

enum class HotkeyAction { pushToTalk, handsFree, command, cancel, pasteLast, copyLast, pressEnter, scratchpad, dismiss };

const char* rawValue(HotkeyAction action);
// Exact, case-sensitive match of the raw value.
std::optional<HotkeyAction> hotkeyActionFromRaw(std::string_view raw);
const std::vector<HotkeyAction>& allHotkeyActions();

}  // namespace orlin
