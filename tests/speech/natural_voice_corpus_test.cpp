// The natural-voice speech sets: settings chosen on the training set are reported on the
// held-out set, so the two must share no sentence, and the held-out set must be as varied as
// promised. The plan is checked without the recordings.
#include "tests/speech/natural_voice_corpus.h"
#include "tests/speech/noise_mixing.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

namespace orlin::testing {
namespace {

TEST(NaturalVoiceCorpus, HeldOutSentencesAreNeverTrainedOnAndHeardInEveryCondition) {
  const auto training = naturalVoicePlan(NaturalSet::Training);
  const auto heldOut = naturalVoicePlan(NaturalSet::HeldOut);
  std::set<std::string> trainingTexts;
  for (const auto& s : training) trainingTexts.insert(s.text);
  std::set<std::string> texts, voices;
  std::set<double> rates;
  std::map<std::string, std::set<std::string>> noisesOfVoiceAndRate;
  std::set<std::string> heard;
  for (const auto& s : heldOut) {
    EXPECT_EQ(trainingTexts.count(s.text), 0u) << s.text;
    texts.insert(s.text);
    voices.insert(s.voice);
    rates.insert(s.lengthScale);
    noisesOfVoiceAndRate[s.voice + " " + std::to_string(s.lengthScale)].insert(noiseLabel(s.noise, s.noiseDb));
    EXPECT_TRUE(heard.insert(s.text + " | " + s.voice + " " + std::to_string(s.lengthScale)).second)
        << "heard twice: " << s.label();
  }
  EXPECT_GE(trainingTexts.size(), 30u);
  EXPECT_GE(texts.size(), 40u);
  EXPECT_GE(voices.size(), 3u);
  EXPECT_EQ(rates.size(), 2u);
  EXPECT_EQ(heldOut.size(), texts.size() * voices.size() * rates.size()) << "every sentence by every voice at every rate";
  for (const auto& [voiceAndRate, noises] : noisesOfVoiceAndRate)
    EXPECT_EQ(noises.size(), speechNoiseConditions().size()) << voiceAndRate << " misses a noise condition";
}

TEST(NaturalVoiceCorpus, MissingRecordingsWithoutPiperGiveAnEmptySet) {
  TempDir cache;
  const char* python = std::getenv("ORLIN_PIPER_PYTHON");
  const std::string savedPython = python ? python : "";
  setenv("ORLIN_NATURAL_VOICES", cache.path().c_str(), 1);
  unsetenv("ORLIN_PIPER_PYTHON");
  EXPECT_TRUE(naturalVoiceSet(NaturalSet::HeldOut, 2).empty());
  unsetenv("ORLIN_NATURAL_VOICES");
  if (python) setenv("ORLIN_PIPER_PYTHON", savedPython.c_str(), 1);
}

}  // namespace
}  // namespace orlin::testing
