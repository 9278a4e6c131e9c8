// Reading checkpoint folders: a consistent one loads and decodes; spoilt ones (a truncated file,
// a header pointing past the end, shapes that disagree, tokenizer files that do not parse) are
// refused with a sentence naming the fault, never a crash or a read out of bounds.
#include "tests/whisper/synthetic_checkpoint.h"
#include "whisper/safetensors.h"
#include "whisper/tokenizer.h"
#include "whisper/whisper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

namespace {

using orlin::testing::SyntheticCheckpoint;
namespace whisper = orlin::whisper;

// Gives each test a folder path of its own process, so test processes running side by side do not
// overwrite each other's files.
class CheckpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("orlin-checkpoint-" + std::to_string(::getpid()));
    // Clears what a run that ended early may have left under the same process id. The folder
    // itself is made later, by write().
    std::filesystem::remove_all(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The error loading the folder gives, or "" when it loads.
  std::string loadError() {
    // Only whisper::Error is turned into text; another exception type escapes and fails the test.
    // The "" of a successful load contains none of the expected phrases, so a spoilt folder that
    // loads fails too.
    try {
      whisper::Model::load(folder_);
      return "";
    } catch (const whisper::Error& e) {
      return e.what();
    }
  }

  std::filesystem::path folder_;
};

TEST_F(CheckpointTest, AConsistentCheckpointLoadsAndDecodesWithinItsVocabulary) {
  SyntheticCheckpoint::make().write(folder_);
  auto model = whisper::Model::load(folder_);
  EXPECT_EQ(model->info().width, 8);
  EXPECT_TRUE(model->info().multilingual);
  // This is the order of the token ids, 50259 and 50261. The JSON objects sort their keys and so
  // hold "<|de|>" first.
  EXPECT_EQ(model->languages(), (std::vector<std::string>{"en", "de"}));

  std::mt19937 random(3);
  std::normal_distribution<float> noise(0.0f, 0.1f);
  // Two seconds of noise at 16 kHz.
  std::vector<float> samples(16000 * 2);
  for (auto& s : samples) s = noise(random);
  whisper::State state(model, 1);
  whisper::DecodeOptions options;
  // Bounds the decoding, whatever tokens the random weights happen to favour.
  options.maxTextTokens = 40;
  const auto transcript = state.transcribe(samples, options);
  EXPECT_FALSE(transcript.language.empty());
  for (const auto& segment : transcript.segments) {
    // A segment may have no length, but it may not run backwards.
    EXPECT_LE(segment.startSec, segment.endSec);
    for (const auto& token : segment.tokens) {
      EXPECT_GE(token.id, 0);
      EXPECT_LT(token.id, 51865);
    }
  }
  // With a single candidate the probability has to be 1, which shows that it is shared out among
  // the languages asked for and not all those the model knows.
  const auto languages = state.detectLanguage(samples, {"de"});
  ASSERT_EQ(languages.size(), 1u);
  EXPECT_EQ(languages[0].first, "de");
  EXPECT_DOUBLE_EQ(languages[0].second, 1.0);
}

TEST_F(CheckpointTest, A128MelCheckpointReadsItsOwnFeatures) {
  // The count reaches both num_mel_bins and the shape of conv1.weight, here {8, 128, 3}.
  SyntheticCheckpoint::make(2, 128).write(folder_);
  auto model = whisper::Model::load(folder_);
  EXPECT_EQ(model->info().melBins, 128);
  whisper::State state(model, 1);
  whisper::DecodeOptions options;
  options.language = "en";
  options.maxTextTokens = 8;
  const auto transcript = state.transcribe(std::vector<float>(16000, 0.01f), options);
  EXPECT_EQ(transcript.language, "en");
  const auto features = whisper::logMelSpectrogram(std::vector<float>(16000, 0.01f), 128);
  // The features span the full 30 s window of 3000 frames, though the input lasts only one second.
  EXPECT_EQ(features.size(), 128u * 3000u);
}

// Each case makes a fresh checkpoint, applies one change, writes it and looks for its own phrase
// in the load error, so a refusal for some other reason does not pass.
TEST_F(CheckpointTest, SpoiltCheckpointsAreRefusedWithTheirFault) {
  struct Case {
    const char* name;
    std::function<void(SyntheticCheckpoint&)> spoil;
    // Left empty, it makes write() store the header's true length.
    std::optional<uint64_t> headerLength;
    const char* expected;
  };
  // The spelled-out return type matters: plain auto would return a copy, and the edits would never
  // reach the header. The tensor holds 8 floats, 32 bytes.
  const auto first = [](SyntheticCheckpoint& c) -> nlohmann::json& { return c.header["model.encoder.conv1.bias"]; };
  // Several cases keep everything else valid so that only one check can catch them. The offsets
  // past the end still span 32 bytes. A shape of {9} needs 36 bytes where 32 are given. An
  // fc1.weight of {8, 16} fills the same 512 bytes as {16, 8}, so only the comparison with the
  // configuration can tell. The two biases that share a range have equal sizes. The extra token's
  // id, 60000, lies above the 51865 entries of the vocabulary.
  const std::vector<Case> cases = {
      {"truncated data", [](SyntheticCheckpoint& c) { c.data.resize(c.data.size() / 2); }, {}, "points past the end"},
      {"header length past the end", [](SyntheticCheckpoint&) {}, uint64_t{1} << 40, "runs past the end of the file"},
      {"header length beyond the file", [](SyntheticCheckpoint& c) { c.data.clear(); }, uint64_t{50'000'000}, "runs past the end"},
      {"offsets past the end",
       [&](SyntheticCheckpoint& c) { first(c)["data_offsets"] = {c.data.size(), c.data.size() + 32}; }, {}, "points past the end"},
      {"offsets backwards", [&](SyntheticCheckpoint& c) { first(c)["data_offsets"] = {64, 32}; }, {}, "points past the end"},
      {"shape that its bytes do not fill", [&](SyntheticCheckpoint& c) { first(c)["shape"] = {9}; }, {}, "do not fill"},
      {"shape against the configuration",
       [](SyntheticCheckpoint& c) { c.header["model.encoder.layers.0.fc1.weight"]["shape"] = {8, 16}; }, {}, "the configuration needs [16, 8]"},
      {"an unknown data type", [&](SyntheticCheckpoint& c) { first(c)["dtype"] = "I64"; }, {}, "not F32, F16 or BF16"},
      {"a negative dimension", [&](SyntheticCheckpoint& c) { first(c)["shape"] = {-8}; }, {}, "invalid shape"},
      {"tensors sharing bytes",
       [](SyntheticCheckpoint& c) { c.header["model.encoder.conv2.bias"]["data_offsets"] = c.header["model.encoder.conv1.bias"]["data_offsets"]; },
       {}, "share bytes"},
      {"a missing tensor", [](SyntheticCheckpoint& c) { c.header.erase("model.decoder.layers.0.fc2.bias"); }, {}, "has no tensor"},
      {"a header that is not an object", [](SyntheticCheckpoint& c) { c.header = nlohmann::json::array({1, 2}); }, {}, "not a JSON object"},
      {"metadata that is not text", [](SyntheticCheckpoint& c) { c.header["__metadata__"] = {{"format", 3}}; }, {}, "is not a string"},
      {"a configuration without a width", [](SyntheticCheckpoint& c) { c.config.erase("d_model"); }, {}, "lacks a valid d_model"},
      {"heads that do not divide the width", [](SyntheticCheckpoint& c) { c.config["encoder_attention_heads"] = 3; }, {}, "multiple of the heads"},
      {"a wrong type in the generation settings", [](SyntheticCheckpoint& c) { c.generationConfig["no_timestamps_token_id"] = "x"; }, {},
       "malformed"},
      {"a vocabulary that is not JSON", [](SyntheticCheckpoint& c) { c.vocabulary = nlohmann::json::array(); }, {}, "no vocabulary object"},
      {"a malformed merge", [](SyntheticCheckpoint& c) { c.merges = "#version: 0.2\nnospace\n"; }, {}, "merges.txt has a malformed line"},
      {"special tokens that are not an object", [](SyntheticCheckpoint& c) { c.addedTokens = nlohmann::json::array(); }, {},
       "added_tokens.json is not a JSON object"},
      {"a special token outside the vocabulary", [](SyntheticCheckpoint& c) { c.addedTokens["<|extra|>"] = 60000; }, {},
       "more tokens than the model's vocabulary"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Starts from an absent folder, so no file of the previous case can affect this one.
    std::filesystem::remove_all(folder_);
    auto checkpoint = SyntheticCheckpoint::make();
    // The change has to come between make() and write(), since write() serialises the fields as it
    // finds them.
    test.spoil(checkpoint);
    checkpoint.write(folder_, test.headerLength);
    const std::string error = loadError();
    EXPECT_NE(error.find(test.expected), std::string::npos) << error;
    // Besides its own phrase, each refusal carries this common wording.
    EXPECT_NE(error.find("cannot be used"), std::string::npos) << error;
  }
}

// The steps build on each other. The last one expects the tokenizer to be named while
// model.safetensors is missing as well, so load() has to report the tokenizer first; for the same
// reason vocab.json must still be there when the missing weights are tested.
TEST_F(CheckpointTest, MissingAndShortFilesAreNamed) {
  SyntheticCheckpoint::make().write(folder_);
  {
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // loadError() reads them. Three bytes cannot hold the 8-byte length.
    std::ofstream(folder_ / "model.safetensors", std::ios::trunc) << "abc";
    EXPECT_NE(loadError().find("too short"), std::string::npos);
  }
  std::filesystem::remove(folder_ / "model.safetensors");
  EXPECT_NE(loadError().find("cannot open"), std::string::npos);
  std::filesystem::remove(folder_ / "vocab.json");
  EXPECT_NE(loadError().find("tokenizer is missing"), std::string::npos);
}

TEST(Tokenizer, TokenizerJsonServesWhereVocabAndMergesAreAbsent) {
  whisper::TokenizerFiles files;
  files.tokenizerJson = R"({"model":{"vocab":{"a":0,"b":1,"ab":2,"\u0120":3,"\u0120ab":4},"merges":["a b",["\u0120","ab"]]},
                           "added_tokens":[{"id":5,"content":"<|endoftext|>"}]})";
  const auto tokenizer = whisper::Tokenizer::parse(files);
  // The first "ab" merges to id 2. In " ab" the letters merge first, then the space mark joins
  // them, giving id 4.
  EXPECT_EQ(tokenizer.encode("ab ab"), (std::vector<int>{2, 4}));
  // Id 5 is a special token and adds no text.
  EXPECT_EQ(tokenizer.decode({2, 4, 5}), "ab ab");
  EXPECT_TRUE(tokenizer.isSpecial(5));
}

}  // namespace
