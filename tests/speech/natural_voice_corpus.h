// Two disjoint sets of everyday dictation (e-mail lines, lists, dates and times, names, numbers,
// questions) spoken by natural piper voices at two speaking rates, in the noise conditions of
// the espeak-ng sets: decoder settings are chosen on the training set and reported on the
// held-out set. The sentences and voices are in natural_voices/sentences.json; the recordings
// are made by natural_voices/make_natural_voices.py into a cache outside the source tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orlin::testing {

struct NaturalSentence {
  std::string text;
  std::string voice;         // piper voice, "en_GB-cori-high"
  double lengthScale = 1.0;  // piper's speaking rate: below 1 is faster
  std::string noise;         // "faint", "white", "pink"
  double noiseDb = 0;        // signal-to-noise ratio of the added noise; 0 for faint noise only
  std::vector<int16_t> samples;  // 16 kHz mono: half a second of the noise, the sentence, half a second

  std::string label() const;  // "en_GB-cori-high x0.8 pink 12 dB"
};

enum class NaturalSet { Training, HeldOut };

// The set's recordings to be heard, with their voice, rate and noise (no audio): every sentence
// by every voice at every rate, each voice and rate meeting every noise condition.
std::vector<NaturalSentence> naturalVoicePlan(NaturalSet set);

// $ORLIN_NATURAL_VOICES, or ~/.cache/orlin/natural-voices.
std::string naturalVoiceCacheDir();

// The set heard, in the plan's order; the first `limit` only when it is not 0. Recordings come
// from the cache; when some are missing and $ORLIN_PIPER_PYTHON names a python with piper, the
// script is run to make them. Empty when they cannot be had, so that callers skip.
std::vector<NaturalSentence> naturalVoiceSet(NaturalSet set, size_t limit = 0);

}  // namespace orlin::testing
