#include "platform/linux/pocketsphinx/pocketsphinx_options.h"

namespace orlin::platform {

namespace {

std::array<float, 13> initialMean() {
  // A decoder's live mean (the feature computer's cmn_struct->cmn_mean) read after it had
  // decoded, one utterance after another, each of three sets: the five LibriVox recordings of
  // pocketsphinx-testdata (53.54, 6.91, -2.39, ...); 18 espeak-ng sentences, voices
  // en-us+klatt2, en-us and en at 170 words a minute, 16 kHz (45.45, 3.50, -8.54, ...); and six
  // klatt2 sentences mixed with faint white noise, which halves their level (38.32, -4.66,
  // -6.40, ...). This is the mean of the three. The mean the model ships with left a fresh
  // decoder's first utterance badly mis-heard ("the quarterly numbers look very good for the
  // project" read as "that are that the numbers are two very good the product"); from this
  // one it reads "that was early numbers look very good for the project".
  //
  // The mean a warm decoder learns from the training set (62.62, -3.73, -0.02, ...; from
  // speech_tuning --mean) heard that set better (54.9 % against 58.3 %), but a fresh decoder
  // then heard clean speech after silence as noise ("we need to buy milk" in espeak-ng's
  // en-us voice: "the the body you okay"), and a person's first dictation after start is
  // heard by a fresh decoder.
  return {45.77f, 1.92f, -5.78f, 14.52f, -12.14f, -2.07f, -7.00f, -11.10f, 0.40f, -6.26f, 3.13f, -2.43f, -3.03f};
}

}  // namespace

// Chosen by bench/speech_tuning on the training set of generated speech (40 sentences, four
// voices, four noise levels), one option at a time; the figures are that set's word error
// rates, each measured with the options chosen before it (and the training set's own
// cepstral mean, see above). The speech benchmark reports the result on the held-out set and
// the LibriVox recordings.
//
// The language model's weight in the final best path (-bestpathlw) stays the engine's 9.5,
// against the training set's choice: there 12 gave 49.4 % against 54.6 %, but real read speech
// (the LibriVox recordings) went from 23.9 % to 29.6 % with it. Generated voices lean on the
// language model more than people do.
PocketSphinxSettings PocketSphinxSettings::tuned() {
  PocketSphinxSettings s;
  s.options = {
      // Without the second (flat) pass the lattice comes from the tree search alone: 49.4 %
      // against 51.2 % with it, and ending an utterance (what "stop" waits for) no longer
      // searches it again. The best path through the lattice still gives each word its
      // posterior probability.
      {"-fwdflat", "no"},
      // Speech is found by the stream's own gate, which hands the decoder only speech with a
      // short margin: the decoder's silence removal would drop frames and count them out of
      // its word times, and it adapts to whatever comes first in a stream.
      {"-remove_silence", "no"},
      // Pauses between words cost less: 49.4 % against 49.7 % at the engine's 0.005 (0.05:
      // 50.6 %, 0.5: 50.0 %), a difference of one word in the set.
      {"-silprob", "0.2"},
      // At most 10000 active models a frame (the engine's 30000) caps the work one frame can
      // take on long noisy speech; the training set lost no words with it (49.1 %), and with
      // 5000 it did (51.5 %).
      {"-maxhmmpf", "10000"},
  };
  s.initialCepstralMean = initialMean();
  return s;
}

PocketSphinxSettings PocketSphinxSettings::engineDefaults() { return {}; }

PocketSphinxSettings PocketSphinxSettings::with(const std::string& name, const std::string& value) const {
  PocketSphinxSettings copy = *this;
  for (auto& [n, v] : copy.options)
    if (n == name) {
      v = value;
      return copy;
    }
  copy.options.emplace_back(name, value);
  return copy;
}

std::vector<std::string> pocketSphinxDecoderArguments(const PocketSphinxModel& model, const PocketSphinxSettings& settings) {
  std::vector<std::string> args = {
      "-hmm", model.acousticModel, "-lm", model.languageModel, "-dict", model.dictionary, "-samprate", "16000",
      // The engine's own chatter would drown the helper's diagnostics on standard error.
      "-logfn", "/dev/null",
  };
  for (const auto& [name, value] : settings.options) {
    args.push_back(name);
    args.push_back(value);
  }
  return args;
}

}  // namespace orlin::platform
