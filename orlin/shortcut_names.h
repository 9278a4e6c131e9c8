// The names a shortcut may be made of, as the helper's "configure" command accepts them:
// modifier names, key names and extra mouse buttons. Used to reject a bad shortcut in the
// configuration file before anything is sent to the helper.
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

// One line listing what may be used, for error messages and the default file's comments.
const char* shortcutVocabulary();

}  // namespace orlin::host
