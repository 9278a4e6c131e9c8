/*
 * Runs tokens through the decoder layers incrementally. setAudio prepares the cross-attention keys
 * and values and must come before forward, which appends its tokens to the self-attention cache
 * and computes logits for the requested rows. length_ counts the valid cache rows, and truncate
 * moves it back so that a caller can continue from a shorter prefix. The scratch buffers are
 * shared between calls, so one decoder cannot serve two threads at once.
 */
#include "whisper/text_decoder.h"

#include "whisper/kernels.h"
#include "whisper/matmul.h"
#include "whisper/whisper.h"

#include <cmath>
#include <cstring>

namespace orlin::whisper {

// The self-attention caches get their full textContext rows here, so forward can write at any
// position without resizing. The weights and the configuration are held by reference and must
// outlive the decoder.
TextDecoder::TextDecoder(const Weights& weights, const ModelConfig& config) : w_(weights.decoder), c_(config) {
  const size_t layers = w_.layers.size(), d = size_t(c_.width);
  selfKeys_.assign(layers, std::vector<float>(size_t(c_.textContext) * d));
  selfValues_.assign(layers, std::vector<float>(size_t(c_.textContext) * d));
  crossKeys_.resize(layers);
  crossValues_.resize(layers);
}

void TextDecoder::setAudio(const float* encoded, int positions) {
  audioPositions_ = positions;
  for (size_t l = 0; l < w_.layers.size(); ++l) {
    crossKeys_[l].resize(size_t(positions) * c_.width);
    crossValues_[l].resize(size_t(positions) * c_.width);
    applyLinear(w_.layers[l].encoder_attn.k_proj, encoded, positions, crossKeys_[l].data());
    applyLinear(w_.layers[l].encoder_attn.v_proj, encoded, positions, crossValues_[l].data());
  }
  // The cached tokens were computed while attending to the previous audio, so they cannot be
  // reused.
  length_ = 0;
}

// Only the count changes; the next forward overwrites the stale rows. A negative `keep` clears
// everything, and one beyond the length has no effect.
void TextDecoder::truncate(int keep) { length_ = std::min(length_, std::max(keep, 0)); }

// The heads lie side by side in each row of width d, so head h starts at column h * hd and steps
// by d from row to row. merged_ must already hold m * d values.
void TextDecoder::attend(const float* q, const float* keys, const float* values, int m, int n, int causalStart) {
  const int d = c_.width, heads = c_.decoderHeads, hd = d / heads;
  const float scale = 1.0f / std::sqrt(static_cast<float>(hd));
  scores_.resize(size_t(m) * n);
  for (int h = 0; h < heads; ++h) {
    if (m == 1) {
      multiplyVector(keys + h * hd, d, q + h * hd, scores_.data(), n, hd, scale);
    } else {
      multiplyTransposed(q + h * hd, d, keys + h * hd, d, scores_.data(), n, m, n, hd, scale);
    }
    // Minus infinity becomes a weight of zero in the softmax. With causalStart 5, m 2 and n 7,
    // query 0 has key 6 masked and query 1 has nothing masked.
    if (causalStart >= 0)
      for (int i = 0; i < m; ++i)
        for (int j = causalStart + i + 1; j < n; ++j) scores_[size_t(i) * n + j] = -INFINITY;
    softmaxRows(scores_.data(), size_t(m), size_t(n), size_t(n));
    if (m == 1) {
      multiplyVectorTransposed(values + h * hd, d, scores_.data(), merged_.data() + h * hd, n, hd);
    } else {
      multiply(scores_.data(), n, values + h * hd, d, merged_.data() + h * hd, d, m, hd, n);
    }
  }
}

void TextDecoder::forward(const std::vector<int>& tokens, const std::vector<int>& logitRows, std::vector<float>& logits) {
  const int m = static_cast<int>(tokens.size()), d = c_.width;
  const int start = length_;
  if (m == 0) return;
  // Checked before anything is written, because the caches and the position embeddings are indexed
  // by position up to textContext.
  if (start + m > c_.textContext) throw Error("the decoder's context is full");
  x_.resize(size_t(m) * d);
  for (int i = 0; i < m; ++i) {
    const int t = tokens[size_t(i)];
    if (t < 0 || t >= c_.vocabularySize) throw Error("a token outside the vocabulary");
    const float* e = w_.embed_tokens + size_t(t) * d;
    const float* p = w_.embed_positions + size_t(start + i) * d;
    float* row = x_.data() + size_t(i) * d;
    for (int j = 0; j < d; ++j) row[j] = e[j] + p[j];
  }
  h_.resize(x_.size());
  q_.resize(x_.size());
  o_.resize(x_.size());
  merged_.resize(x_.size());
  const int total = start + m;
  for (size_t l = 0; l < w_.layers.size(); ++l) {
    const auto& layer = w_.layers[l];
    // Causal self-attention; the new keys and values go into the cache.
    layerNorm(x_.data(), h_.data(), size_t(m), size_t(d), layer.self_attn_layer_norm.weight, layer.self_attn_layer_norm.bias);
    applyLinear(layer.self_attn.q_proj, h_.data(), m, q_.data());
    // The new rows go in behind the `start` cached ones and must be there before attend, which
    // reads all `total` rows, since each token also attends to itself.
    applyLinear(layer.self_attn.k_proj, h_.data(), m, selfKeys_[l].data() + size_t(start) * d);
    applyLinear(layer.self_attn.v_proj, h_.data(), m, selfValues_[l].data() + size_t(start) * d);
    attend(q_.data(), selfKeys_[l].data(), selfValues_[l].data(), m, total, start);
    applyLinear(layer.self_attn.out_proj, merged_.data(), m, o_.data());
    addInPlace(x_.data(), o_.data(), x_.size());

    // Cross-attention over the audio.
    layerNorm(x_.data(), h_.data(), size_t(m), size_t(d), layer.encoder_attn_layer_norm.weight, layer.encoder_attn_layer_norm.bias);
    applyLinear(layer.encoder_attn.q_proj, h_.data(), m, q_.data());
    const int n = audioPositions_;
    // The audio is known in full, so no mask applies.
    attend(q_.data(), crossKeys_[l].data(), crossValues_[l].data(), m, n, -1);
    applyLinear(layer.encoder_attn.out_proj, merged_.data(), m, o_.data());
    addInPlace(x_.data(), o_.data(), x_.size());

    layerNorm(x_.data(), h_.data(), size_t(m), size_t(d), layer.final_layer_norm.weight, layer.final_layer_norm.bias);
    ffn_.resize(size_t(m) * layer.fc1.out);
    applyLinear(layer.fc1, h_.data(), m, ffn_.data());
    gelu(ffn_.data(), ffn_.size());
    applyLinear(layer.fc2, ffn_.data(), m, o_.data());
    addInPlace(x_.data(), o_.data(), x_.size());
  }
  // Advanced only after every layer has filled its cache rows; a token refused above leaves the
  // old length in place.
  length_ = total;

  const size_t vocab = size_t(c_.vocabularySize);
  logits.resize(logitRows.size() * vocab);
  // The final norm and the large vocabulary product run only for the rows asked for. Row r of
  // `logits` belongs to token logitRows[r].
  for (size_t r = 0; r < logitRows.size(); ++r) {
    const int row = logitRows[r];
    if (row < 0 || row >= m) throw Error("a logit row outside the tokens");
    layerNorm(x_.data() + size_t(row) * d, h_.data(), 1, size_t(d), w_.layer_norm.weight, w_.layer_norm.bias);
    // The embedding table serves as the output matrix, without a bias.
    Linear output{w_.embed_tokens, nullptr, c_.vocabularySize, d};
    applyLinear(output, h_.data(), 1, logits.data() + r * vocab);
  }
}

}  // namespace orlin::whisper
