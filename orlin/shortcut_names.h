// The names a shortcut may be made of in the settings file: the names people use (alt, super or
// meta, ctrl, shift, enter, esc, backspace...) and the helper's own ("opt", "cmd", "return"...),
// key names and extra mouse buttons. Used to reject a bad shortcut in the configuration file
// before anything is sent to the helper, and to translate a good one for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orlin::host {

// Absent when every name is accepted; otherwise why the list is no shortcut.
std::optional<std::string> shortcutProblem(const std::vector<std::string>& names);

// Whether pressing `outer` presses every key of `inner` too (the same keys included), so that
// `inner`'s action fires on the way to `outer`'s, or on the way back. Names compare ignoring case.
bool shortcutContains(const std::vector<std::string>& outer, const std::vector<std::string>& inner);

// The shortcut in the helper's names ("alt" -> "opt", "super" -> "cmd", "enter" -> "return");
// names that are the helper's already stay as written.
std::vector<std::string> helperShortcut(const std::vector<std::string>& names);

// The shortcut as people read it: "Ctrl+Alt", "Ctrl+Shift+Space", "Super+F5".
std::string shortcutLabel(const std::vector<std::string>& names);

// One line listing what may be used, for error messages and the default file's comments.
const char* shortcutVocabulary();

}  // namespace orlin::host
