// Two disjoint sets of dictation-like sentences spoken by espeak-ng in several voices, rates and
// noise levels, for measuring the on-device engine: decoder settings are chosen on the training
// set and reported on the held-out set, whose sentences (and two of whose voices) the training
// never heard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orlin::testing {

struct SpokenSentence {
  std::string text;
  std::string voice;     // espeak-ng voice
  int wordsPerMinute = 0;
  double noiseDb = 0;    // signal-to-noise ratio of the added noise; 0 for faint noise only
  std::string noise;     // "faint", "white", "pink"
  std::vector<int16_t> samples;  // 16 kHz mono: half a second of the noise, the sentence, half a second

  std::string label() const;  // "en-us+f3 170 wpm pink 15 dB"
};

enum class SpeechSet { Training, HeldOut };

// The sentences of the set with their voice, rate and noise (no audio).
std::vector<SpokenSentence> speechSetPlan(SpeechSet set);
// The set spoken, in the plan's order; the first `limit` only when it is not 0. Empty when
// espeak-ng or sox failed.
std::vector<SpokenSentence> speakSet(SpeechSet set, size_t limit = 0);

}  // namespace orlin::testing
