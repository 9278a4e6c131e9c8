// The generated speech sets: settings chosen on the training set are reported on the held-out
// set, so the two must share no sentence, and the held-out set must be as varied as promised.
#include "tests/speech/generated_speech_corpus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace orlin::testing {
namespace {

TEST(GeneratedSpeechCorpus, HeldOutSentencesAreNeverTrainedOnAndVaried) {
  const auto training = speechSetPlan(SpeechSet::Training);
  const auto heldOut = speechSetPlan(SpeechSet::HeldOut);
  std::set<std::string> trainingTexts, trainingVoices;
  for (const auto& s : training) {
    trainingTexts.insert(s.text);
    trainingVoices.insert(s.voice);
  }
  std::set<std::string> texts, voices, noises, newVoices;
  std::set<int> rates;
  for (const auto& s : heldOut) {
    EXPECT_EQ(trainingTexts.count(s.text), 0u) << s.text;
    texts.insert(s.text);
    voices.insert(s.voice);
    rates.insert(s.wordsPerMinute);
    noises.insert(s.label().substr(s.label().find(" wpm ")));
    if (!trainingVoices.count(s.voice)) newVoices.insert(s.voice);
  }
  EXPECT_EQ(texts.size(), heldOut.size()) << "a held-out sentence appears twice";
  EXPECT_GE(heldOut.size(), 40u);
  EXPECT_GE(voices.size(), 4u);
  EXPECT_GE(rates.size(), 3u);
  EXPECT_GE(noises.size(), 4u);
  EXPECT_GE(newVoices.size(), 1u) << "the held-out set should hear a voice the training never heard";
}

TEST(GeneratedSpeechCorpus, NoiseIsMixedAtTheStatedLevel) {
  // The first four held-out sentences cover faint noise and three signal-to-noise ratios.
  const auto spoken = speakSet(SpeechSet::HeldOut, 4);
  ASSERT_EQ(spoken.size(), 4u) << "espeak-ng or sox failed";
  for (const auto& s : spoken) {
    // The half second before the speech holds the noise alone; the speech level is taken where
    // it is loud, as the set does.
    double noise = 0, speech = 0, loud = 0;
    for (size_t i = 0; i < 8000; ++i) noise += static_cast<double>(s.samples[i]) * s.samples[i];
    noise = std::sqrt(noise / 8000);
    for (size_t i = 8000; i + 8000 < s.samples.size(); ++i)
      if (std::abs(s.samples[i]) > 2000) {
        speech += static_cast<double>(s.samples[i]) * s.samples[i];
        ++loud;
      }
    speech = std::sqrt(speech / loud);
    if (s.noise == "faint") {
      EXPECT_NEAR(noise, 65, 10) << s.label();
    } else {
      EXPECT_NEAR(20 * std::log10(speech / noise), s.noiseDb, 4) << s.label();
    }
  }
}

}  // namespace
}  // namespace orlin::testing
