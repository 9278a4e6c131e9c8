// `orlin models`: the Whisper models in the store with their sizes and the one in use;
// `orlin models get NAME` downloads one through a helper started for it, with its progress on
// the terminal; `orlin models remove NAME` deletes one from the store.
#pragma once

#include "orlin/xdg_paths.h"

#include <string>
#include <vector>

namespace orlin::host {

// `args`: the words after "models". The exit status (2 for a command line that is wrong).
int modelsCommand(const XdgPaths& paths, const std::vector<std::string>& args);

}  // namespace orlin::host
