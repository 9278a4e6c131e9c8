// A small Whisper checkpoint of random weights (width 8, one layer each side) written into a
// folder in the layout of the hub's checkpoints, for tests of reading and decoding that need no
// download. Its header and files can be spoilt on purpose.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orlin::testing {

struct SyntheticCheckpoint {
  nlohmann::json config;            // config.json
  nlohmann::json generationConfig;  // generation_config.json
  nlohmann::json vocabulary;        // vocab.json
  std::string merges;               // merges.txt
  nlohmann::json addedTokens;       // added_tokens.json
  nlohmann::json header;            // the safetensors header
  std::vector<uint8_t> data;        // the safetensors data buffer

  // A consistent checkpoint of the configuration's shapes, its weights drawn from `seed`, with
  // 80 mel bins (the released models but one) or another count (large-v3 takes 128).
  static SyntheticCheckpoint make(unsigned seed = 1, int melBins = 80);
  // Writes every file into `folder` (made when missing); model.safetensors as the header says,
  // with `headerLength` in its first 8 bytes when given.
  void write(const std::string& folder, std::optional<uint64_t> headerLength = std::nullopt) const;
};

}  // namespace orlin::testing
