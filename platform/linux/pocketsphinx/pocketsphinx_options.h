// The decoder settings used for every PocketSphinx stream.
#pragma once

#include "platform/linux/pocketsphinx/pocketsphinx_models.h"

#include <array>
#include <string>
#include <vector>

namespace orlin::platform {

// Command-line style arguments ("-hmm", path, ...) for a decoder of the model.
std::vector<std::string> pocketSphinxDecoderArguments(const PocketSphinxModel& model);

// The cepstral mean a newly loaded decoder starts from (13 coefficients). The decoder
// normalises each frame by a running mean that it updates only when an utterance ends, so
// its first utterance is heard against this starting point alone.
const std::array<float, 13>& pocketSphinxInitialCepstralMean();

}  // namespace orlin::platform
