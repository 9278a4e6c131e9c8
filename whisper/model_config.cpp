/*
 * Builds one checked ModelConfig from a checkpoint folder's JSON files and the tokenizer's special
 * tokens. The dimensions are required and come from config.json alone. A special token's id is
 * taken from the tokenizer first and then, for some, from the JSON; the last resort is a fixed
 * number or an offset from an id settled just before, so those assignments depend on their order.
 * The vocabulary size has to be read early, because special ids, suppression lists and languages
 * are all checked against it.
 */
#include "whisper/model_config.h"

#include "whisper/json_file.h"
#include "whisper/whisper.h"

#include <algorithm>

namespace orlin::whisper {

namespace {

// Accepts whole numbers from 1 to 1,000,000, so the narrowing to int cannot overflow. The tests
// run in this order because a const JSON object may not be indexed by a missing key, and get
// throws the library's own exception on a non-number.
int positiveInt(const nlohmann::json& j, const char* key, const std::string& file) {
  if (!j.contains(key) || !j[key].is_number_integer() || j[key].get<long long>() <= 0 || j[key].get<long long>() > 1'000'000)
    throw Error(file + " lacks a valid " + key);
  return static_cast<int>(j[key].get<long long>());
}

// A missing or non-array key gives an empty list, and entries that are not integers are skipped.
std::vector<int> intList(const nlohmann::json& j, const char* key) {
  std::vector<int> out;
  if (!j.contains(key) || !j[key].is_array()) return out;
  for (const auto& v : j[key])
    if (v.is_number_integer()) out.push_back(static_cast<int>(v.get<long long>()));
  return out;
}

// The id of a special token: the tokenizer's own, else `fallback`.
int special(const std::map<std::string, int>& ids, const std::string& text, int fallback) {
  auto it = ids.find(text);
  return it == ids.end() ? fallback : it->second;
}

}  // namespace

ModelConfig readModelConfig(const std::filesystem::path& folder, const std::map<std::string, int>& tokenIds) {
  const auto configPath = folder / "config.json";
  const nlohmann::json config = readJsonFile(configPath);
  if (!config.is_object()) throw Error(configPath.string() + " is not a JSON object");
  const std::string file = configPath.string();
  ModelConfig c;
  c.melBins = positiveInt(config, "num_mel_bins", file);
  c.vocabularySize = positiveInt(config, "vocab_size", file);
  c.audioContext = positiveInt(config, "max_source_positions", file);
  c.textContext = positiveInt(config, "max_target_positions", file);
  c.width = positiveInt(config, "d_model", file);
  c.encoderLayers = positiveInt(config, "encoder_layers", file);
  c.encoderHeads = positiveInt(config, "encoder_attention_heads", file);
  c.encoderFfn = positiveInt(config, "encoder_ffn_dim", file);
  c.decoderLayers = positiveInt(config, "decoder_layers", file);
  c.decoderHeads = positiveInt(config, "decoder_attention_heads", file);
  c.decoderFfn = positiveInt(config, "decoder_ffn_dim", file);
  // Attention splits the width evenly among the heads: 384 with 6 heads gives 64 values a head,
  // and a remainder would belong to no head.
  if (c.width % c.encoderHeads != 0 || c.width % c.decoderHeads != 0) throw Error(file + ": d_model is not a multiple of the heads");
  if (config.contains("activation_function") && config["activation_function"] != "gelu")
    throw Error(file + ": the activation " + config["activation_function"].dump() + " is not supported");

  // The generation file is optional; the empty object lets the lookups below fall through to
  // config.json or to their defaults.
  nlohmann::json generation = nlohmann::json::object();
  if (std::filesystem::exists(folder / "generation_config.json")) generation = readJsonFile(folder / "generation_config.json");
  if (!generation.is_object()) throw Error((folder / "generation_config.json").string() + " is not a JSON object");
  // Picks the whole document that holds the key, preferring the generation file. The caller still
  // looks the key up in it, so a key absent from both ends in the caller's default.
  auto both = [&](const char* key) { return generation.contains(key) ? generation : config; };

  SpecialTokens& s = c.special;
  s.endOfText = special(tokenIds, "<|endoftext|>", both("eos_token_id").value("eos_token_id", 50257));
  s.startOfTranscript = special(tokenIds, "<|startoftranscript|>", both("decoder_start_token_id").value("decoder_start_token_id", 50258));
  // Each fallback from here on counts from the id before it: a start of 50258 gives translate
  // 50358, transcribe 50359 and so on up to timestampBegin 50364.
  s.translate = special(tokenIds, "<|translate|>", s.startOfTranscript + 100);
  s.transcribe = special(tokenIds, "<|transcribe|>", s.translate + 1);
  s.startOfLm = special(tokenIds, "<|startoflm|>", s.transcribe + 1);
  s.startOfPrev = special(tokenIds, "<|startofprev|>", generation.value("prev_sot_token_id", s.startOfLm + 1));
  s.noSpeech = special(tokenIds, "<|nospeech|>", special(tokenIds, "<|nocaptions|>", s.startOfPrev + 1));
  s.noTimestamps = special(tokenIds, "<|notimestamps|>", generation.value("no_timestamps_token_id", s.noSpeech + 1));
  s.timestampBegin = special(tokenIds, "<|0.00|>", s.noTimestamps + 1);
  const int highest = std::max({s.endOfText, s.startOfTranscript, s.translate, s.transcribe, s.startOfLm, s.startOfPrev, s.noSpeech,
                                s.noTimestamps, s.timestampBegin});
  if (highest >= c.vocabularySize) throw Error(file + ": a special token lies outside the vocabulary");

  c.suppressTokens = intList(both("suppress_tokens"), "suppress_tokens");
  c.beginSuppressTokens = intList(both("begin_suppress_tokens"), "begin_suppress_tokens");
  // Unlike a special token, a suppressed id outside the vocabulary is dropped without an error.
  std::erase_if(c.suppressTokens, [&](int t) { return t < 0 || t >= c.vocabularySize; });
  std::erase_if(c.beginSuppressTokens, [&](int t) { return t < 0 || t >= c.vocabularySize; });
  c.maxInitialTimestampIndex = generation.value("max_initial_timestamp_index", 50);

  if (generation.contains("lang_to_id") && generation["lang_to_id"].is_object()) {
    for (const auto& [key, id] : generation["lang_to_id"].items()) {
      if (!id.is_number_integer() || key.size() < 5 || key.rfind("<|", 0) != 0) continue;
      const int token = static_cast<int>(id.get<long long>());
      if (token <= 0 || token >= c.vocabularySize) continue;
      // Cuts the two-character marks off both ends: "<|en|>" has 6 characters, so 2 are kept from
      // index 2, giving "en".
      c.languages.emplace_back(key.substr(2, key.size() - 4), token);
    }
  }
  // Without the flag, the vocabulary size decides. A model with no usable language entry counts as
  // single-language either way.
  c.multilingual = generation.value("is_multilingual", c.vocabularySize >= 51865) && !c.languages.empty();
  if (!c.multilingual) c.languages.clear();
  // The JSON object iterates in key order, so the token order has to be made here.
  std::sort(c.languages.begin(), c.languages.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  return c;
}

}  // namespace orlin::whisper
