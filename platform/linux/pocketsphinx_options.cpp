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

}  // namespace orlin::platform
