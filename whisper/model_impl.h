// What a loaded model holds: its configuration, tokenizer and weights.
#pragma once

#include "whisper/model_config.h"
#include "whisper/tokenizer.h"
#include "whisper/weights.h"
#include "whisper/whisper.h"

#include <filesystem>

namespace orlin::whisper {

struct Model::Impl {
  explicit Impl(const std::filesystem::path& folder);

  Tokenizer tokenizer;
  ModelConfig config;
  WeightStore store;
  ModelInfo info;
};

}  // namespace orlin::whisper
