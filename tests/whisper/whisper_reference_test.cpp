// The engine against the reference implementation's committed results (reference/, made by
// make_reference.py): the log-mel features, the language probabilities, the no-speech
// probability, the token ids of greedy decoding on every clip with and without timestamps, and
// long audio in windows. The checkpoints are the hub's, downloaded once per build tree.
#include "tests/whisper/reference_data.h"
#include "tests/support/whisper_tiny.h"
#include "whisper/tokenizer.h"
#include "whisper/whisper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

namespace whisper = orlin::whisper;
using namespace orlin::testing;

// The log-mel features agree to this (absolute, in the model's scaled log10 units, where a
// clip spans about 2): the reference computes its spectrum in float32 with another FFT.
constexpr float kFeatureTolerance = 2e-4f;

std::shared_ptr<const whisper::Model> model(const std::string& size) {
  static std::map<std::string, std::shared_ptr<const whisper::Model>> loaded;
  auto& m = loaded[size];
  if (!m) {
    std::string error;
    const auto folder = ensureWhisperModel("openai/whisper-" + size, &error);
    if (!folder) return nullptr;
    m = whisper::Model::load(*folder);
  }
  return m;
}

std::string tokenText(const std::vector<int>& tokens, size_t from, size_t to) {
  std::ostringstream out;
  for (size_t i = from; i < std::min(to, tokens.size()); ++i) out << tokens[i] << ' ';
  return out.str();
}

TEST(WhisperReference, FeaturesMatchTheReferenceFrontEnd) {
  for (const auto& clip : whisperReferenceClips()) {
    SCOPED_TRACE(clip.name);
    const auto samples = clip.samples();
    const auto expected = clip.expectedFeatures();
    const auto ours = whisper::logMelSpectrogram(samples, clip.mels);
    ASSERT_EQ(ours.size(), size_t(clip.mels) * 3000);
    float worst = 0;
    int worstBin = 0, worstFrame = 0;
    for (int m = 0; m < clip.mels; ++m)
      for (int f = 0; f < clip.featureFrames; ++f) {
        const float d = std::fabs(ours[size_t(m) * 3000 + f] - expected[size_t(m) * clip.featureFrames + f]);
        if (d > worst) {
          worst = d;
          worstBin = m;
          worstFrame = f;
        }
      }
    EXPECT_LT(worst, kFeatureTolerance) << "bin " << worstBin << " frame " << worstFrame;
    EXPECT_NEAR(*std::max_element(ours.begin(), ours.end()), clip.featureMax, kFeatureTolerance);
    EXPECT_NEAR(*std::min_element(ours.begin(), ours.end()), clip.featureMin, kFeatureTolerance);
  }
}

class WhisperModelReference : public ::testing::TestWithParam<std::string> {};

// Greedy decoding of every clip over the whole window gives the reference's token ids; where
// it does not, the first step that differs is shown with both top logits.
TEST_P(WhisperModelReference, GreedyDecodingGivesTheReferenceTokens) {
  auto m = model(GetParam());
  if (!m) GTEST_SKIP() << "the checkpoint could not be downloaded";
  const auto& reference = whisperReferenceModel(GetParam());
  whisper::State state(m, 2);
  for (const auto& [name, expected] : reference.clips) {
    const auto& clip = whisperReferenceClip(name);
    const auto samples = clip.samples();
    for (bool timestamps : {true, false}) {
      const auto& decoding = timestamps ? expected.timestamps : expected.noTimestamps;
      if (!decoding) continue;
      SCOPED_TRACE(name + (timestamps ? " with timestamps" : " without timestamps"));
      std::vector<whisper::StepTrace> steps;
      whisper::DecodeOptions options;
      options.language = expected.languageGiven ? expected.language : "";
      options.timestamps = timestamps;
      options.temperatures = {0.0};
      options.minimumContextSeconds = 30;
      options.onStep = [&](const whisper::StepTrace& s) { steps.push_back(s); };
      const auto transcript = state.transcribe(samples, options);
      EXPECT_EQ(transcript.language, expected.language);

      std::vector<int> ours = decoding->start;
      for (const auto& s : steps) ours.push_back(s.chosen);
      if (ours != decoding->tokens) {
        size_t i = decoding->start.size();
        while (i < ours.size() && i < decoding->tokens.size() && ours[i] == decoding->tokens[i]) ++i;
        const size_t step = i - decoding->start.size();
        std::ostringstream why;
        why << "first difference at step " << step << " after " << tokenText(ours, decoding->start.size(), i);
        if (step < steps.size())
          why << "\n  ours:      " << steps[step].chosen << " (" << steps[step].chosenLogit << "), runner-up " << steps[step].runnerUp << " ("
              << steps[step].runnerUpLogit << ")";
        if (step < decoding->steps.size())
          why << "\n  reference: " << decoding->steps[step].token << " (" << decoding->steps[step].logit << "), runner-up "
              << decoding->steps[step].runnerUp << " (" << decoding->steps[step].runnerUpLogit << ")";
        ADD_FAILURE() << why.str();
        continue;
      }
      // The chosen logits agree too, not just the order.
      for (size_t s = 0; s < steps.size() && s < decoding->steps.size(); ++s)
        EXPECT_NEAR(steps[s].chosenLogit, decoding->steps[s].logit, 0.02) << "step " << s;
    }
  }
}

// One encoder pass a clip: the language probabilities of the detection step and the no-speech
// probability of the first decoding step.
TEST_P(WhisperModelReference, LanguageAndNoSpeechProbabilitiesMatchTheReference) {
  auto m = model(GetParam());
  if (!m) GTEST_SKIP() << "the checkpoint could not be downloaded";
  const auto& reference = whisperReferenceModel(GetParam());
  whisper::State state(m, 2);
  for (const auto& [name, expected] : reference.clips) {
    SCOPED_TRACE(name);
    whisper::DecodeOptions options;
    options.temperatures = {0.0};
    options.minimumContextSeconds = 30;
    options.maxTextTokens = 1;
    const auto transcript = state.transcribe(whisperReferenceClip(name).samples(), options);
    const auto& languages = transcript.languageProbabilities;
    ASSERT_GE(languages.size(), expected.languageProbs.size());
    for (size_t i = 0; i < expected.languageProbs.size(); ++i) {
      EXPECT_EQ(languages[i].first, expected.languageProbs[i].code) << "rank " << i;
      EXPECT_NEAR(languages[i].second, expected.languageProbs[i].probability, 0.005) << "rank " << i;
    }
    ASSERT_FALSE(transcript.windows.empty());
    EXPECT_NEAR(transcript.windows[0].noSpeechProbability, expected.noSpeechProb, 0.005);
  }
}

// Long audio: 30 s windows, each seeking to its last timestamp, with the temperature fallback
// and the earlier text as the prompt, give the reference's segments.
TEST_P(WhisperModelReference, LongAudioGivesTheReferenceSegments) {
  auto m = model(GetParam());
  if (!m) GTEST_SKIP() << "the checkpoint could not be downloaded";
  const auto& expected = whisperReferenceModel(GetParam()).longForm;
  whisper::State state(m, 2);
  whisper::DecodeOptions options;
  options.language = "en";
  options.minimumContextSeconds = 30;
  const auto transcript = state.transcribe(whisperReferenceClip(expected.clip).samples(), options);
  std::ostringstream ours, theirs;
  for (const auto& s : transcript.segments) ours << s.startSec << "-" << s.endSec << s.text << "\n";
  for (const auto& s : expected.segments) theirs << s.start << "-" << s.end << s.text << "\n";
  EXPECT_EQ(ours.str(), theirs.str());
}

// The tokenizer encodes text as the reference's tokenizer does (the table comes from it), and
// every run of text tokens the model decoded reads back as the same text.
TEST(WhisperReferenceTokenizer, EncodesAsTheReferenceTokenizerAndDecodesTheModelsText) {
  std::string error;
  const auto folder = ensureWhisperModel("openai/whisper-tiny", &error);
  if (!folder) GTEST_SKIP() << error;
  const auto tokenizer = whisper::Tokenizer::load(*folder);
  const std::vector<std::pair<std::string, std::vector<int>>> encodings = {
      {" Ich möchte morgen von einem Termin an das für einbaren.", {3141, 14570, 36593, 2957, 6827, 19835, 259, 364, 1482, 2959, 1343, 43552, 13}},
      {" it's   a test\n\tdon't 1234 café — «quote» ", {309, 311, 220, 220, 257, 1500, 198, 197, 13966, 380, 2272, 12249, 25118, 3466, 4657, 25016, 5933, 220}},
      {" Hello, world! How are you?", {2425, 11, 1002, 0, 1012, 366, 291, 30}},
      {" Orlin, Dashwood, Kubernetes and PipeWire.", {1610, 5045, 11, 23453, 6092, 11, 23145, 293, 430, 6527, 54, 621, 13}},
      {" 3.14 percent of $20,000 on 12/05/2027 at 9:30am", {805, 13, 7271, 3043, 295, 1848, 2009, 11, 1360, 322, 2272, 14, 13328, 14, 2009, 10076, 412, 1722, 25, 3446, 335}},
      {"  leading spaces and trailing  ", {220, 5775, 7673, 293, 944, 4883, 220, 220}},
      {" 日本語のテキストと emoji 🎉", {220, 27311, 31348, 2972, 22985, 15535, 40498, 3193, 31595, 19034, 231}},
      {" I'LL SHOUT, we'll see; they're here.", {286, 6, 24010, 7405, 27276, 11, 321, 603, 536, 26, 436, 434, 510, 13}},
  };
  for (const auto& [text, ids] : encodings) {
    EXPECT_EQ(tokenizer.encode(text), ids) << text;
    EXPECT_EQ(tokenizer.decode(ids), text);
  }
  const auto& reference = whisperReferenceModel("tiny");
  for (const auto& [name, expected] : reference.clips)
    if (expected.timestamps) EXPECT_EQ(tokenizer.decode(expected.timestamps->tokens), expected.timestamps->text) << name;
}

INSTANTIATE_TEST_SUITE_P(Sizes, WhisperModelReference, ::testing::Values("tiny", "base"));

}  // namespace
