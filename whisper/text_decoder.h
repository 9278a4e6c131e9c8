// The text decoder: token and position embeddings, pre-norm blocks of causal self-attention
// (with a key/value cache), cross-attention over the encoded audio (its keys and values made
// once per window) and an MLP, then the final layer norm and the output projection tied to the
// token embeddings.
#pragma once

#include "whisper/model_config.h"
#include "whisper/weights.h"

#include <vector>

namespace orlin::whisper {

class TextDecoder {
 public:
  TextDecoder(const Weights& weights, const ModelConfig& config);
  // The audio that the next tokens attend to: [positions, d]. Clears the token cache.
  void setAudio(const float* encoded, int positions);
  // Forgets the tokens from position `keep` on.
  void truncate(int keep);
  int length() const { return length_; }
  // Runs the tokens at the next positions; `logits` receives one row of vocabulary size for each
  // index in `logitRows` (indices into `tokens`).
  void forward(const std::vector<int>& tokens, const std::vector<int>& logitRows, std::vector<float>& logits);

 private:
  // Attention of m queries over n keys and values, each head apart, into merged_; with
  // causalStart >= 0, query i sees keys up to causalStart + i.
  void attend(const float* q, const float* keys, const float* values, int m, int n, int causalStart);

  const Decoder& w_;
  const ModelConfig& c_;
  int audioPositions_ = 0;
  int length_ = 0;
  std::vector<std::vector<float>> selfKeys_, selfValues_, crossKeys_, crossValues_;
  std::vector<float> x_, h_, q_, o_, merged_, scores_, ffn_, kNew_, vNew_;
};

}  // namespace orlin::whisper
