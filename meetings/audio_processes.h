// The other processes that record audio input now: a running call.
#pragma once

#include "platform/system_audio.h"

#include <optional>
#include <vector>

namespace orlin::AudioProcesses {

// The recording clients other than this process, its parent (the host app) and anything whose
// identifier begins with the product's bundle identifier; none when the audio system could not
// be asked.
std::optional<std::vector<platform::AudioProcessUser>> inputUsers(platform::SystemAudio* audio, int ownPid,
                                                                  int parentPid);

}  // namespace orlin::AudioProcesses
