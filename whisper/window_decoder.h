// Decoding one 30 s window: the start sequence, language detection, and token-by-token
// decoding at one temperature with the logit rules (openai/whisper whisper/decoding.py).
#pragma once

#include "whisper/model_config.h"
#include "whisper/text_decoder.h"
#include "whisper/tokenizer.h"
#include "whisper/whisper.h"

#include <random>
#include <string>
#include <vector>

namespace orlin::whisper {

struct WindowResult {
  std::vector<int> tokens;  // sampled text and timestamp tokens, end-of-text left out
  std::vector<float> probabilities;
  std::string text;
  double averageLogProbability = 0;
  double noSpeechProbability = 0;
  double compressionRatio = 0;
  double temperature = 0;
};

// The ratio of the text's bytes to its zlib-compressed bytes (how repetitive it is).
double compressionRatio(const std::string& text);

class WindowDecoder {
 public:
  WindowDecoder(const ModelConfig& config, const Tokenizer& tokenizer, TextDecoder& decoder);

  // Language probabilities from one step on the start-of-transcript token, limited to the
  // candidate codes when given; most likely first. Needs the window's audio set.
  std::vector<std::pair<std::string, double>> detectLanguage(const std::vector<std::string>& candidates);
  // The start sequence: the prompt after <|startofprev|> (its last tokens, at most half the
  // context), start-of-transcript, language and task, and <|notimestamps|> without timestamps.
  std::vector<int> startSequence(const std::vector<int>& prompt, const std::string& language, const DecodeOptions& options,
                                 size_t* startOfTranscriptIndex) const;
  // Decodes the window at one temperature. `audioTimestamps` is how many 20 ms steps of the
  // window hold audio: a segment that would open at or past its end is not speech (the rest of
  // the window is padding), and decoding ends there.
  // `prefix` (with its probabilities) is taken as the window's first tokens.
  WindowResult decode(const std::vector<int>& prompt, const std::string& language, const DecodeOptions& options, double temperature,
                      int audioTimestamps, const std::vector<int>& prefix, const std::vector<float>& prefixProbabilities,
                      std::mt19937& random, int* decodedTokens);

 private:
  const ModelConfig& c_;
  const Tokenizer& tokenizer_;
  TextDecoder& decoder_;
  std::vector<float> logits_, logProbabilities_;
  bool sotCached_ = false;  // the decoder holds start-of-transcript alone at position 0
  double noSpeechFromCache_ = 0;  // and this was its no-speech probability
};

}  // namespace orlin::whisper
