/*
 * Decides whether an event is withheld: in normal use by the action it matched, in capture mode by
 * the key and the held modifiers.
 */
#include "shortcuts/tap_rules.h"

namespace orlin {

bool TapRules::isSystemKey(int64_t keyCode) {
  for (auto k : systemKeys)
    if (k == keyCode) return true;
  return false;
}

bool TapRules::swallows(HotkeyAction action, const Binding& binding) const {
  if (!enabled || listenOnly) return false;
  switch (action) {
    case HotkeyAction::handsFree:
    case HotkeyAction::pasteLast:
    case HotkeyAction::copyLast:
    case HotkeyAction::pressEnter:
    case HotkeyAction::scratchpad:
      return true;
    case HotkeyAction::cancel:
      return recording;
    case HotkeyAction::dismiss:
      return false;
    // A modifier-only binding passes through, so other applications still see the modifier itself
    // go down and up.
    case HotkeyAction::pushToTalk:
    case HotkeyAction::command:
      return !binding.isModifierOnly();
  }
  return false;
}

bool TapRules::swallowsWhileCapturing(ModifierSet held, std::optional<int64_t> keyCode) const {
  if (!captureSwallows || listenOnly || !frontIsOrlin) return false;
  // Without Command even Tab is withheld; with it, Tab (48) passes, while a key outside the list
  // is still withheld.
  if (!held.containsBits(platform::kModCmd)) return true;
  if (!keyCode) return true;
  return !isSystemKey(*keyCode);
}

}  // namespace orlin
