#include "platform/linux/pocketsphinx_options.h"

namespace orlin::platform {

std::vector<std::string> pocketSphinxDecoderArguments(const PocketSphinxModel& model) {
  return {
      "-hmm", model.acousticModel,
      "-lm", model.languageModel,
      "-dict", model.dictionary,
      "-samprate", "16000",
      // Without the second (flat) pass the lattice comes from the tree search alone: on the
      // LibriVox recordings of pocketsphinx-testdata this has fewer word errors (29.6 % against
      // 31.0 % with the engine's defaults), takes less time, and ending an utterance (what
      // "stop" waits for) no longer searches it again. The best path through the lattice
      // still gives each word its posterior probability.
      "-fwdflat", "no",
      // Speech is found by the stream's own gate, which hands the decoder only speech with a
      // short margin: the decoder's silence removal would drop frames and count them out of
      // its word times, and it adapts to whatever comes first in a stream.
      "-remove_silence", "no",
      // The engine's own chatter would drown the helper's diagnostics on standard error.
      "-logfn", "/dev/null",
  };
}

const std::array<float, 13>& pocketSphinxInitialCepstralMean() {
  // Measured here with the settings above: a decoder's live mean read (feature computer's
  // cmn_struct->cmn_mean) after it had decoded, one utterance after another, the five LibriVox
  // recordings of pocketsphinx-testdata (53.54, 6.91, -2.39, ...), and likewise after 18
  // espeak-ng sentences (voices en-us+klatt2, en-us and en at 170 words a minute, 16 kHz, as
  // the end-to-end tests make them: 45.45, 3.50, -8.54, ...); this is the mean of the two.
  // The mean the model ships with left a fresh decoder's first utterance of generated speech
  // badly mis-heard ("the quarterly numbers look very good for the project" read as "that are
  // that the numbers are two very good the product"); from this one it reads "that order the
  // numbers look very good for the project", and the first LibriVox recordings read better too.
  static const std::array<float, 13> mean = {49.50f, 5.21f,  -5.47f, 21.12f, -14.63f, -0.72f, -7.32f,
                                             -11.12f, 1.61f, -6.70f, 4.73f,  -3.33f,  -3.27f};
  return mean;
}

}  // namespace orlin::platform
