// The immutable snapshot the event-tap thread decides from: the binding tables and the flags,
// with the two decisions whether a matched event is withheld from the other applications.
#pragma once

#include "shortcuts/binding.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orlin {

struct TapRules {
  std::vector<std::pair<HotkeyAction, Binding>> bindings;
  std::vector<std::pair<std::string, Binding>> custom;
  bool captureAll = false;
  bool captureSwallows = true;
  bool enabled = true;
  bool recording = false;
  bool listenOnly = false;
  bool frontIsOrlin = false;

  // Keys whose Command combinations stay with the system while a shortcut is being captured:
  // tab, backtick, q, space, escape.
  static constexpr uint16_t systemKeys[] = {48, 50, 12, 49, 53};
  static bool isSystemKey(int64_t keyCode);

  // Whether the event that matched `binding` of `action` is withheld.
  bool swallows(HotkeyAction action, const Binding& binding) const;
  // Whether an event is withheld while capture mode is on; `keyCode` absent for mouse buttons.
  bool swallowsWhileCapturing(ModifierSet held, std::optional<int64_t> keyCode) const;
};

}  // namespace orlin
