// What the helper is given of the user's settings: its environment when it starts, and the
// "configure" command.
#pragma once

#include "orlin/config.h"
#include "orlin/helper_channel.h"

#include <map>
#include <string>

namespace orlin::host {

// The variables the helper starts with: the polishing and transcription servers, the Whisper
// model and its store (`dataDir`: the app's data folder, for the default store).
std::map<std::string, std::string> helperEnvironment(const Config& config, const std::string& dataDir);

// `cues`: cue name -> sound file (see sound_cues.h).
Json configureCommand(const Config& config, const std::string& audioDir,
                      const std::map<std::string, std::string>& cues = {});

}  // namespace orlin::host
