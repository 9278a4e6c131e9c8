/*
 * Fills the encoder and decoder structures with pointers to float32 data, building each tensor's
 * name and expected shape from the configuration. The helpers for linear layers, norms and
 * attention all end in tensor(), which checks the shape and either points into the checkpoint or
 * converts into a buffer the store owns. The pointers handed out are therefore valid only as long
 * as the WeightStore lives.
 */
#include "whisper/weights.h"

#include "whisper/whisper.h"

#include <cstdint>
#include <cstring>
#include <sstream>

namespace orlin::whisper {

namespace {

std::string shapeText(const std::vector<int64_t>& shape) {
  std::ostringstream out;
  out << '[';
  for (size_t i = 0; i < shape.size(); ++i) out << (i ? ", " : "") << shape[i];
  out << ']';
  return out.str();
}

// Widens a half float by moving the exponent's bias from 15 to 127 and the mantissa up 13 bits.
// 1.0 is 0x3c00 with exponent 15, which becomes 127 and gives 0x3f800000.
float halfToFloat(uint16_t h) {
  const uint32_t sign = (h & 0x8000u) << 16;
  uint32_t exponent = (h >> 10) & 0x1f, mantissa = h & 0x3ffu, bits;
  if (exponent == 0) {
    if (mantissa == 0) {
      bits = sign;
    } else {  // subnormal: normalise it
      // The smallest subnormal, 0x0001, takes ten shifts to reach the implicit bit, so the
      // exponent falls from 113 to 103 and the value is 2^-24.
      exponent = 127 - 15 + 1;
      while (!(mantissa & 0x400u)) {
        mantissa <<= 1;
        --exponent;
      }
      bits = sign | (exponent << 23) | ((mantissa & 0x3ffu) << 13);
    }
  } else if (exponent == 31) {
    // Infinity and NaN keep the all-ones exponent; a NaN keeps its mantissa bits.
    bits = sign | 0x7f800000u | (mantissa << 13);
  } else {
    bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

}  // namespace

WeightStore::WeightStore(const std::filesystem::path& checkpoint, const ModelConfig& c) : file_(checkpoint) {
  // Checkpoints saved from the bare model lack the "model." prefix.
  prefix_ = file_.tensors().count("model.encoder.conv1.weight") ? "model." : "";
  // prefix_ has to be set by now, as each lookup below puts it in front of the name.
  const int d = c.width;
  auto& e = weights_.encoder;
  e.conv1_weight = tensor("encoder.conv1.weight", {d, c.melBins, 3});
  e.conv1_bias = tensor("encoder.conv1.bias", {d});
  e.conv2_weight = tensor("encoder.conv2.weight", {d, d, 3});
  e.conv2_bias = tensor("encoder.conv2.bias", {d});
  e.embed_positions = tensor("encoder.embed_positions.weight", {c.audioContext, d});
  for (int i = 0; i < c.encoderLayers; ++i) {
    const std::string p = "encoder.layers." + std::to_string(i) + ".";
    EncoderLayer l;
    l.self_attn_layer_norm = norm(p + "self_attn_layer_norm", d);
    l.self_attn = attention(p + "self_attn", d);
    l.final_layer_norm = norm(p + "final_layer_norm", d);
    // Shapes are [out, in], so the layer widening from d to the feed-forward size is asked for as
    // [encoderFfn, d], and fc2 the other way round.
    l.fc1 = linear(p + "fc1", c.encoderFfn, d);
    l.fc2 = linear(p + "fc2", d, c.encoderFfn);
    e.layers.push_back(l);
  }
  e.layer_norm = norm("encoder.layer_norm", d);

  auto& dec = weights_.decoder;
  dec.embed_tokens = tensor("decoder.embed_tokens.weight", {c.vocabularySize, d});
  dec.embed_positions = tensor("decoder.embed_positions.weight", {c.textContext, d});
  for (int i = 0; i < c.decoderLayers; ++i) {
    const std::string p = "decoder.layers." + std::to_string(i) + ".";
    DecoderLayer l;
    l.self_attn_layer_norm = norm(p + "self_attn_layer_norm", d);
    l.self_attn = attention(p + "self_attn", d);
    l.encoder_attn_layer_norm = norm(p + "encoder_attn_layer_norm", d);
    l.encoder_attn = attention(p + "encoder_attn", d);
    l.final_layer_norm = norm(p + "final_layer_norm", d);
    l.fc1 = linear(p + "fc1", c.decoderFfn, d);
    l.fc2 = linear(p + "fc2", d, c.decoderFfn);
    dec.layers.push_back(l);
  }
  dec.layer_norm = norm("decoder.layer_norm", d);
  // Counts all tensors in the file, in their stored type, whether or not they were asked for
  // above.
  for (const auto& [name, view] : file_.tensors()) weights_.storedBytes += view.bytes;
}

const float* WeightStore::tensor(const std::string& name, std::vector<int64_t> shape) {
  const TensorView& view = file_.at(prefix_ + name);
  if (view.shape != shape)
    throw Error("tensor " + prefix_ + name + " has the shape " + shapeText(view.shape) + " where the configuration needs " + shapeText(shape));
  const auto n = static_cast<size_t>(view.elements());
  // The mapped bytes can be used in place only when they are aligned for float; unaligned float32
  // data is copied instead.
  if (view.dtype == DType::F32 && reinterpret_cast<uintptr_t>(view.data) % alignof(float) == 0)
    return reinterpret_cast<const float*>(view.data);
  auto out = std::make_unique<float[]>(n);
  if (view.dtype == DType::F32) {
    std::memcpy(out.get(), view.data, n * 4);
  } else {
    for (size_t i = 0; i < n; ++i) {
      uint16_t h;
      std::memcpy(&h, view.data + 2 * i, 2);
      if (view.dtype == DType::F16) {
        out[i] = halfToFloat(h);
      } else {
        // A bfloat16 is the upper half of a float32, so 0x3f80 becomes 0x3f800000, which is 1.0.
        const uint32_t bits = uint32_t{h} << 16;
        std::memcpy(&out[i], &bits, 4);
      }
    }
  }
  // Growing this vector moves only the owning pointers, not the arrays, so addresses returned
  // earlier stay valid.
  converted_.push_back(std::move(out));
  return converted_.back().get();
}

// Without a bias the pointer stays null, which code using the layer has to allow for.
Linear WeightStore::linear(const std::string& name, int out, int in, bool bias) {
  Linear l;
  l.weight = tensor(name + ".weight", {out, in});
  if (bias) l.bias = tensor(name + ".bias", {out});
  l.out = out;
  l.in = in;
  return l;
}

Norm WeightStore::norm(const std::string& name, int width) { return {tensor(name + ".weight", {width}), tensor(name + ".bias", {width})}; }

// The projections are square because they span all heads together.
Attention WeightStore::attention(const std::string& name, int width) {
  return {linear(name + ".q_proj", width, width), linear(name + ".k_proj", width, width, false), linear(name + ".v_proj", width, width),
          linear(name + ".out_proj", width, width)};
}

}  // namespace orlin::whisper
