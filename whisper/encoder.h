// The audio encoder: two convolutions with GELU, the stored positions, pre-norm transformer
// blocks and a final layer norm. It reads as many 20 ms positions as asked (at most a window).
#pragma once

#include "whisper/model_config.h"
#include "whisper/weights.h"

#include <vector>

namespace orlin::whisper {

class AudioEncoder {
 public:
  AudioEncoder(const Weights& weights, const ModelConfig& config) : w_(weights.encoder), c_(config) {}
  // mel: melBins rows of `stride` frames, from which the frames [offset, offset + 2 * positions)
  // are read; the convolution's padding and frames from `available` on read as zero. Returns
  // [positions, d].
  const std::vector<float>& encode(const float* mel, size_t stride, size_t offset, size_t available, int positions);

 private:
  void attention(const Attention& a, const float* x, int n, float* out);

  const Encoder& w_;
  const ModelConfig& c_;
  std::vector<float> cols_, conv1_, x_, h_, q_, k_, v_, o_, scores_, ffn_;
};

}  // namespace orlin::whisper
