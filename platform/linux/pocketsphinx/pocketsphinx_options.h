// The decoder settings used for every PocketSphinx stream.
#pragma once

#include "platform/linux/pocketsphinx/pocketsphinx_models.h"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orlin::platform {

struct PocketSphinxSettings {
  // Decoder options by name ("-lw", "6.5"), beyond the model's files and sample rate.
  std::vector<std::pair<std::string, std::string>> options;
  // The cepstral mean a newly loaded decoder starts from (13 coefficients); none keeps the
  // model's own. The decoder normalises each frame by a running mean that it updates only when
  // an utterance ends, so its first utterance is heard against this starting point alone.
  std::optional<std::array<float, 13>> initialCepstralMean;

  // What the helper uses.
  static PocketSphinxSettings tuned();
  // The engine as it comes: no options beyond the model, the model's own starting mean.
  static PocketSphinxSettings engineDefaults();

  // A copy with the option set to the value (replaced when present).
  PocketSphinxSettings with(const std::string& name, const std::string& value) const;
};

// Command-line style arguments ("-hmm", path, ...) for a decoder of the model.
std::vector<std::string> pocketSphinxDecoderArguments(const PocketSphinxModel& model, const PocketSphinxSettings& settings);

}  // namespace orlin::platform
