// The decoder settings used for every PocketSphinx stream.
#pragma once

#include "platform/linux/pocketsphinx_models.h"

#include <string>
#include <vector>

namespace orlin::platform {

// Command-line style arguments ("-hmm", path, ...) for a decoder of the model.
std::vector<std::string> pocketSphinxDecoderArguments(const PocketSphinxModel& model);

}  // namespace orlin::platform
