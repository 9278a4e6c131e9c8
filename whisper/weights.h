// The checkpoint's tensors, named as the checkpoint names them (model.encoder.conv1.weight is
// encoder.conv1), as float32 rows: mapped from the file where it stores float32, converted
// from float16 and bfloat16 otherwise.
#pragma once

#include "whisper/model_config.h"
#include "whisper/safetensors.h"

#include <memory>
#include <vector>

namespace orlin::whisper {

// y = x W^T + b, W stored [out, in] (PyTorch's Linear).
struct Linear {
  const float* weight = nullptr;
  const float* bias = nullptr;  // none for the key projections
  int out = 0, in = 0;
};

struct Norm {
  const float* weight = nullptr;
  const float* bias = nullptr;
};

struct Attention {
  Linear q_proj, k_proj, v_proj, out_proj;
};

struct EncoderLayer {
  Norm self_attn_layer_norm;
  Attention self_attn;
  Norm final_layer_norm;
  Linear fc1, fc2;
};

struct DecoderLayer {
  Norm self_attn_layer_norm;
  Attention self_attn;
  Norm encoder_attn_layer_norm;
  Attention encoder_attn;
  Norm final_layer_norm;
  Linear fc1, fc2;
};

struct Encoder {
  const float* conv1_weight = nullptr;  // [d, mel, 3]
  const float* conv1_bias = nullptr;
  const float* conv2_weight = nullptr;  // [d, d, 3]
  const float* conv2_bias = nullptr;
  const float* embed_positions = nullptr;  // [audio context, d]
  std::vector<EncoderLayer> layers;
  Norm layer_norm;
};

struct Decoder {
  const float* embed_tokens = nullptr;     // [vocabulary, d]; also the output projection
  const float* embed_positions = nullptr;  // [text context, d]
  std::vector<DecoderLayer> layers;
  Norm layer_norm;
};

struct Weights {
  Encoder encoder;
  Decoder decoder;
  size_t storedBytes = 0;
};

class WeightStore {
 public:
  // Maps the checkpoint and checks every tensor's shape against the configuration. Throws Error.
  WeightStore(const std::filesystem::path& checkpoint, const ModelConfig& config);
  const Weights& weights() const { return weights_; }

 private:
  const float* tensor(const std::string& name, std::vector<int64_t> shape);
  Linear linear(const std::string& name, int out, int in, bool bias = true);
  Norm norm(const std::string& name, int width);
  Attention attention(const std::string& name, int width);

  SafetensorsFile file_;
  std::string prefix_;
  std::vector<std::unique_ptr<float[]>> converted_;
  Weights weights_;
};

}  // namespace orlin::whisper
