// What config.json and generation_config.json of a checkpoint say: the dimensions, the special
// tokens and the decoding defaults.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace orlin::whisper {

struct SpecialTokens {
  int endOfText = 50257;
  int startOfTranscript = 50258;
  int translate = 50358;
  int transcribe = 50359;
  int startOfLm = 50360;
  int startOfPrev = 50361;
  int noSpeech = 50362;
  int noTimestamps = 50363;
  int timestampBegin = 50364;  // <|0.00|>; one token every 0.02 s after it
};

struct ModelConfig {
  int melBins = 80;
  int vocabularySize = 51865;
  int audioContext = 1500;
  int textContext = 448;
  int width = 0;
  int encoderLayers = 0, encoderHeads = 0, encoderFfn = 0;
  int decoderLayers = 0, decoderHeads = 0, decoderFfn = 0;
  bool multilingual = true;
  SpecialTokens special;
  std::vector<int> suppressTokens;
  std::vector<int> beginSuppressTokens;
  int maxInitialTimestampIndex = 50;
  // Language code ("en") to its token, in the order of the tokens.
  std::vector<std::pair<std::string, int>> languages;
};

// Reads both files of the folder; the special tokens are looked up in `tokenIds` (the
// tokenizer's specials) where the files do not give them. Throws Error.
ModelConfig readModelConfig(const std::filesystem::path& folder, const std::map<std::string, int>& tokenIds);

}  // namespace orlin::whisper
