// How to open a text file (the history, the settings) on a desktop that has no application
// registered for text files: the user's $VISUAL or $EDITOR in a terminal, else the first common
// graphical text editor that is installed.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace orlin::host {

// The commands to try, in order, each a program and its arguments ending with `path`.
// `variable` reads the environment; `installed` says whether a program is on PATH.
std::vector<std::vector<std::string>> editorCommands(const std::string& path,
                                                     const std::function<std::string(const char*)>& variable,
                                                     const std::function<bool(const std::string&)>& installed);

}  // namespace orlin::host
