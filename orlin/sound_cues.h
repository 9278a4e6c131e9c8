// The sound files of the helper's cues ("start", "stop", "cancel", "lock"): the ones the
// settings name, or else the desktop's sound theme (the freedesktop theme, found in
// $XDG_DATA_HOME and $XDG_DATA_DIRS under sounds/freedesktop/stereo/).
#pragma once

#include "orlin/config.h"

#include <map>
#include <string>
#include <vector>

namespace orlin::host {

// The theme's sound for each cue, by the theme's own names.
const std::map<std::string, std::string>& themeSoundNames();

// Cue name -> file for the helper. A cue set to "none", or with no file in the theme, is left
// out (the helper then plays nothing for it). `dataDirs`: where to look for the theme, in order.
std::map<std::string, std::string> cueFiles(const Config& config, const std::vector<std::string>& dataDirs);

// $XDG_DATA_HOME (else ~/.local/share), then $XDG_DATA_DIRS (else /usr/local/share:/usr/share).
std::vector<std::string> soundDataDirs();

}  // namespace orlin::host
