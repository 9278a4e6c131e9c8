// The engine against the reference implementation's committed results (reference/, made by
// make_reference.py): the log-mel features, the language probabilities, the no-speech
// probability, the token ids of greedy decoding on every clip with and without timestamps, and
// long audio in windows. The checkpoints are the hub's, downloaded once per build tree.
#include "tests/whisper/reference_data.h"
#include "tests/whisper/whisper_models.h"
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

INSTANTIATE_TEST_SUITE_P(Sizes, WhisperModelReference, ::testing::Values("tiny", "base"));

}  // namespace
