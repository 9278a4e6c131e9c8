// The app's desktop entry (for menus and launchers) and its XDG autostart entry, which
// `orlin autostart on|off` writes or removes so that Orlin starts with the desktop session.
#pragma once

#include <string>

namespace orlin::host {

// The text of a desktop entry that runs `exec`; `autostart` adds the keys of an autostart entry.
std::string desktopEntry(const std::string& exec, bool autostart);

// $XDG_CONFIG_HOME/autostart/orlin.desktop for the settings folder $XDG_CONFIG_HOME/orlin.
std::string autostartFile(const std::string& configDir);

// The CMake build folder that `program` lies in (its own folder or up to two above it), or "".
std::string buildTreeOf(const std::string& program);

// Writes (on) or removes (off) the autostart entry, which runs this very program; false with
// `error` when that fails. `message` says what was done.
bool setAutostart(const std::string& configDir, bool on, std::string& message);

}  // namespace orlin::host
