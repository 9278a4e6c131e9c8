// The controller's reactions to the shortcut monitor's callbacks, wired by wireHotkeys: each one
// goes to the shortcut actions.
#include "app/helper.h"

namespace orlin {

bool Helper::onHotkeyKey(HotkeyAction action, bool down, const Binding& binding) {
  shortcutActions.keyAction(action, down, binding);
  return false;
}
void Helper::onHotkeyModifiersChanged(ModifierSet before, ModifierSet after) {
  shortcutActions.modifiersChanged(before, after);
}
void Helper::onHotkeyForeignKeyWhileHeld() { shortcutActions.foreignKeyWhileHeld(); }
void Helper::onHotkeyCustom(const std::string& name) { shortcutActions.custom(name); }
void Helper::onHotkeyTyped() { shortcutActions.typed(); }
void Helper::onHotkeyFnDoubleTap() { shortcutActions.fnDoubleTap(); }
void Helper::onHotkeyFnTripleTap() { shortcutActions.fnTripleTap(); }

}  // namespace orlin
