/*
 * Turns a stretch of mel frames into one feature vector of `width` floats per position. encode
 * runs both convolutions as matrix products, adds the stored positions, then lets the layers
 * refine x_ in place, with attention called once per layer. The work buffers are members reused
 * between calls, so an encoder can serve one call at a time, and the returned reference holds its
 * values only until the next encode.
 */
#include "whisper/encoder.h"

#include "whisper/kernels.h"
#include "whisper/matmul.h"

#include <cmath>

namespace orlin::whisper {

const std::vector<float>& AudioEncoder::encode(const float* mel, size_t stride, size_t offset, size_t available, int positions) {
  const int d = c_.width, bins = c_.melBins, frames = 2 * positions;
  // conv1 (kernel 3, padding 1) as a product: each output frame's inputs in one row.
  cols_.assign(size_t(frames) * bins * 3, 0.0f);
  for (int t = 0; t < frames; ++t) {
    float* row = cols_.data() + size_t(t) * bins * 3;
    for (int k = 0; k < 3; ++k) {
      // f counts from `offset`, and so does `available`. For t = 0, k = 0 it is -1, and the zero
      // left by assign serves as padding.
      const long long f = static_cast<long long>(t) + k - 1;
      if (f < 0 || static_cast<size_t>(f) >= available) continue;
      // The three taps of a channel lie side by side, matching a weight row laid out as [bins, 3],
      // so one dot product yields one output channel.
      for (int c = 0; c < bins; ++c) row[c * 3 + k] = mel[size_t(c) * stride + offset + size_t(f)];
    }
  }
  conv1_.resize(size_t(frames) * d);
  multiplyTransposed(cols_.data(), bins * 3, w_.conv1_weight, bins * 3, conv1_.data(), d, frames, d, bins * 3);
  addBias(conv1_.data(), size_t(frames), size_t(d), w_.conv1_bias);
  gelu(conv1_.data(), conv1_.size());

  // conv2 (kernel 3, stride 2, padding 1).
  cols_.assign(size_t(positions) * d * 3, 0.0f);
  for (int t = 0; t < positions; ++t) {
    float* row = cols_.data() + size_t(t) * d * 3;
    for (int k = 0; k < 3; ++k) {
      // Position 5 reads conv1 frames 9, 10 and 11; only position 0 reaches into the padding, with
      // f = -1.
      const int f = 2 * t + k - 1;
      if (f < 0 || f >= frames) continue;
      const float* in = conv1_.data() + size_t(f) * d;
      for (int c = 0; c < d; ++c) row[c * 3 + k] = in[c];
    }
  }
  x_.resize(size_t(positions) * d);
  multiplyTransposed(cols_.data(), d * 3, w_.conv2_weight, d * 3, x_.data(), d, positions, d, d * 3);
  addBias(x_.data(), size_t(positions), size_t(d), w_.conv2_bias);
  gelu(x_.data(), x_.size());
  addInPlace(x_.data(), w_.embed_positions, x_.size());

  h_.resize(x_.size());
  o_.resize(x_.size());
  for (const auto& layer : w_.layers) {
    // Normalising into h_ keeps x_ intact for the residual sum, and the result goes to o_ because
    // a BLAS output must not overlap its inputs.
    layerNorm(x_.data(), h_.data(), size_t(positions), size_t(d), layer.self_attn_layer_norm.weight, layer.self_attn_layer_norm.bias);
    attention(layer.self_attn, h_.data(), positions, o_.data());
    addInPlace(x_.data(), o_.data(), x_.size());
    layerNorm(x_.data(), h_.data(), size_t(positions), size_t(d), layer.final_layer_norm.weight, layer.final_layer_norm.bias);
    ffn_.resize(size_t(positions) * layer.fc1.out);
    applyLinear(layer.fc1, h_.data(), positions, ffn_.data());
    gelu(ffn_.data(), ffn_.size());
    applyLinear(layer.fc2, ffn_.data(), positions, o_.data());
    addInPlace(x_.data(), o_.data(), x_.size());
  }
  layerNorm(x_.data(), x_.data(), size_t(positions), size_t(d), w_.layer_norm.weight, w_.layer_norm.bias);
  return x_;
}

void AudioEncoder::attention(const Attention& a, const float* x, int n, float* out) {
  const int d = c_.width, heads = c_.encoderHeads, hd = d / heads;
  q_.resize(size_t(n) * d);
  k_.resize(size_t(n) * d);
  v_.resize(size_t(n) * d);
  applyLinear(a.q_proj, x, n, q_.data());
  applyLinear(a.k_proj, x, n, k_.data());
  applyLinear(a.v_proj, x, n, v_.data());
  scores_.resize(size_t(n) * n);
  std::vector<float>& merged = cols_;  // free by now
  merged.resize(size_t(n) * d);
  const float scale = 1.0f / std::sqrt(static_cast<float>(hd));
  for (int h = 0; h < heads; ++h) {
    // Heads are column slices reached by pointer offset, without copying: with d = 384 and 6
    // heads, hd is 64 and head 2 starts at column 128. The width has to be a multiple of the head
    // count, or the last columns of `merged` would keep stale values.
    multiplyTransposed(q_.data() + h * hd, d, k_.data() + h * hd, d, scores_.data(), n, n, n, hd, scale);
    softmaxRows(scores_.data(), size_t(n), size_t(n), size_t(n));
    multiply(scores_.data(), n, v_.data() + h * hd, d, merged.data() + h * hd, d, n, hd, n);
  }
  applyLinear(a.out_proj, merged.data(), n, out);
}

}  // namespace orlin::whisper
