// The controller's reactions to the shortcut monitor's callbacks, wired by wireHotkeys. They are
// completed together with the dictation session's shortcut actions.
#include "app/helper.h"

namespace orlin {

bool Helper::onHotkeyKey(HotkeyAction, bool, const Binding&) { return false; }
void Helper::onHotkeyModifiersChanged(ModifierSet, ModifierSet) {}
void Helper::onHotkeyForeignKeyWhileHeld() {}
void Helper::onHotkeyCustom(const std::string&) {}
void Helper::onHotkeyTyped() {}
void Helper::onHotkeyFnDoubleTap() {}
void Helper::onHotkeyFnTripleTap() {}

}  // namespace orlin
