// The helper's "configure" command for the user's settings.
#pragma once

#include "orlin/config.h"
#include "orlin/helper_channel.h"

#include <map>
#include <string>

namespace orlin::host {

// `cues`: cue name -> sound file (see sound_cues.h).
Json configureCommand(const Config& config, const std::string& audioDir,
                      const std::map<std::string, std::string>& cues = {});

}  // namespace orlin::host
