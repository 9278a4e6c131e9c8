/*
 * Builds a tiny Whisper checkpoint in memory and writes it out as a folder of files. make() fills
 * the JSON settings, the tokenizer tables and a list of tensor names with shapes, then draws the
 * values in list order, appending their bytes to one buffer and recording each tensor's byte range
 * in the header. write() serialises those fields as they stand and does not check that they agree,
 * so a test can alter a field between the two calls and get a folder that is wrong in just that
 * respect.
 */
#include "tests/whisper/synthetic_checkpoint.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

namespace orlin::testing {

namespace {

// kVocab must cover the last timestamp token: 50364 + 1500 = 51864, hence 51865 entries. kWidth
// must stay a multiple of the two attention heads set below.
constexpr int kWidth = 8, kFfn = 16, kVocab = 51865, kAudio = 1500, kText = 448;

// Binary mode keeps the newlines in merges.txt as single bytes on every platform.
void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

}  // namespace

SyntheticCheckpoint SyntheticCheckpoint::make(unsigned seed, int kMel) {
  SyntheticCheckpoint c;
  c.config = {{"d_model", kWidth},          {"encoder_layers", 1},       {"decoder_layers", 1},
              {"encoder_attention_heads", 2}, {"decoder_attention_heads", 2}, {"encoder_ffn_dim", kFfn},
              {"decoder_ffn_dim", kFfn},      {"num_mel_bins", kMel},      {"vocab_size", kVocab},
              {"max_source_positions", kAudio}, {"max_target_positions", kText}, {"activation_function", "gelu"},
              {"eos_token_id", 50257},        {"decoder_start_token_id", 50258}};
  c.generationConfig = {{"begin_suppress_tokens", {220, 50257}},
                        {"suppress_tokens", {1, 2, 50358, 50359, 50360, 50361, 50362}},
                        {"lang_to_id", {{"<|en|>", 50259}, {"<|de|>", 50261}}},
                        {"is_multilingual", true},
                        {"max_initial_timestamp_index", 50},
                        {"no_timestamps_token_id", 50363},
                        {"prev_sot_token_id", 50361}};
  // Byte-level characters for the printable bytes, and a few merges.
  c.vocabulary = nlohmann::json::object();
  int id = 0;
  for (char ch = 'a'; ch <= 'z'; ++ch) c.vocabulary[std::string(1, ch)] = id++;
  // A hex escape swallows any hex digits after it, so a token whose next letter is a to f would
  // need its literal split after \xa0.
  c.vocabulary["\xc4\xa0"] = id++;  // the space, as "Ġ"
  c.vocabulary["\xc4\xa0t"] = id++;
  c.vocabulary["\xc4\xa0th"] = id++;
  c.vocabulary["\xc4\xa0the"] = id++;
  // Line order is merge priority, and each merge's result needs its own vocabulary entry: " the"
  // goes through ids 27 and 28 to 29.
  c.merges = "#version: 0.2\n\xc4\xa0 t\n\xc4\xa0t h\n\xc4\xa0th e\n";
  c.addedTokens = {{"<|endoftext|>", 50257}, {"<|startoftranscript|>", 50258}, {"<|en|>", 50259}, {"<|de|>", 50261},
                   {"<|translate|>", 50358}, {"<|transcribe|>", 50359},      {"<|startoflm|>", 50360}, {"<|startofprev|>", 50361},
                   {"<|nospeech|>", 50362},  {"<|notimestamps|>", 50363}};
  // Timestamps step by 0.02 s, fifty to the second: t = 75 gives "<|1.50|>" with id 50439, and t =
  // 1500 gives "<|30.00|>".
  for (int t = 0; t <= 1500; ++t) {
    char name[32];
    std::snprintf(name, sizeof name, "<|%d.%02d|>", t / 50, (t % 50) * 2);
    c.addedTokens[name] = 50364 + t;
  }

  // Weight shapes put outputs before inputs, so fc1, which widens 8 to 16, is {16, 8}. Only
  // conv1.weight depends on the mel count.
  std::vector<std::pair<std::string, std::vector<int64_t>>> tensors = {
      {"model.encoder.conv1.weight", {kWidth, kMel, 3}}, {"model.encoder.conv1.bias", {kWidth}},
      {"model.encoder.conv2.weight", {kWidth, kWidth, 3}}, {"model.encoder.conv2.bias", {kWidth}},
      {"model.encoder.embed_positions.weight", {kAudio, kWidth}}, {"model.encoder.layer_norm.weight", {kWidth}},
      {"model.encoder.layer_norm.bias", {kWidth}}, {"model.decoder.embed_tokens.weight", {kVocab, kWidth}},
      {"model.decoder.embed_positions.weight", {kText, kWidth}}, {"model.decoder.layer_norm.weight", {kWidth}},
      {"model.decoder.layer_norm.bias", {kWidth}}};
  auto attention = [&](const std::string& p) {
    for (const char* proj : {"q_proj", "k_proj", "v_proj", "out_proj"}) {
      tensors.push_back({p + "." + proj + ".weight", {kWidth, kWidth}});
      // Whisper's key projection has no bias, so no tensor is listed for it.
      if (std::string(proj) != "k_proj") tensors.push_back({p + "." + proj + ".bias", {kWidth}});
    }
  };
  // The prefix ends in a dot here, while attention() adds its own. Only a decoder block has the
  // cross-attention tensors.
  auto block = [&](const std::string& p, bool cross) {
    for (const char* norm : {"self_attn_layer_norm", "final_layer_norm"}) {
      tensors.push_back({p + norm + ".weight", {kWidth}});
      tensors.push_back({p + norm + ".bias", {kWidth}});
    }
    attention(p + "self_attn");
    if (cross) {
      attention(p + "encoder_attn");
      tensors.push_back({p + "encoder_attn_layer_norm.weight", {kWidth}});
      tensors.push_back({p + "encoder_attn_layer_norm.bias", {kWidth}});
    }
    tensors.push_back({p + "fc1.weight", {kFfn, kWidth}});
    tensors.push_back({p + "fc1.bias", {kFfn}});
    tensors.push_back({p + "fc2.weight", {kWidth, kFfn}});
    tensors.push_back({p + "fc2.bias", {kWidth}});
  };
  block("model.encoder.layers.0.", false);
  block("model.decoder.layers.0.", true);

  // The draws follow list order, so adding or moving a tensor changes the weights of those after
  // it for the same seed.
  std::mt19937 random(seed);
  std::normal_distribution<float> weight(0.0f, 0.5f);
  // The doubled braces make nlohmann::json build an object; a single pair of strings would become
  // a two-element array.
  c.header = {{"__metadata__", {{"format", "pt"}}}};
  for (const auto& [name, shape] : tensors) {
    size_t n = 1;
    for (auto d : shape) n *= static_cast<size_t>(d);
    // Offsets count from the start of the data buffer, not of the file. With 80 mel bins
    // conv1.weight takes 8 * 80 * 3 * 4 = 7680 bytes, so conv1.bias gets [7680, 7712), without
    // gaps or overlap.
    const size_t begin = c.data.size();
    // The match also covers names such as "self_attn_layer_norm.weight". These gains are 1 and use
    // up no random draw; the norms' biases are random like the rest.
    const bool isNorm = name.find("layer_norm.weight") != std::string::npos;
    for (size_t i = 0; i < n; ++i) {
      const float v = isNorm ? 1.0f : weight(random);
      const auto* bytes = reinterpret_cast<const uint8_t*>(&v);
      c.data.insert(c.data.end(), bytes, bytes + 4);
    }
    c.header[name] = {{"dtype", "F32"}, {"shape", shape}, {"data_offsets", {begin, c.data.size()}}};
  }
  return c;
}

void SyntheticCheckpoint::write(const std::string& folderName, std::optional<uint64_t> headerLength) const {
  const std::filesystem::path folder(folderName);
  std::filesystem::create_directories(folder);
  writeText(folder / "config.json", config.dump());
  writeText(folder / "generation_config.json", generationConfig.dump());
  writeText(folder / "vocab.json", vocabulary.dump());
  writeText(folder / "merges.txt", merges);
  writeText(folder / "added_tokens.json", addedTokens.dump());
  // Spaces after the JSON are still valid JSON and bring the data to a multiple of 8: 1001
  // characters get 7 spaces, so the data starts at 8 + 1008 = 1016.
  std::string text = header.dump();
  while ((8 + text.size()) % 8) text.push_back(' ');  // as the format pads its header
  // A given length changes only the prefix; the real header and data still follow in full.
  const uint64_t length = headerLength.value_or(text.size());
  std::ofstream out(folder / "model.safetensors", std::ios::binary);
  // The length goes out low byte first whatever the host's order; 1 << 40 puts a 1 in the sixth
  // byte.
  for (int i = 0; i < 8; ++i) out.put(static_cast<char>((length >> (8 * i)) & 0xff));
  out << text;
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

}  // namespace orlin::testing
