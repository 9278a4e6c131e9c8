#include "platform/linux/pocketsphinx_options.h"

namespace orlin::platform {

std::vector<std::string> pocketSphinxDecoderArguments(const PocketSphinxModel& model) {
  return {
      "-hmm", model.acousticModel,
      "-lm", model.languageModel,
      "-dict", model.dictionary,
      "-samprate", "16000",
      // The engine's own chatter would drown the helper's diagnostics on standard error.
      "-logfn", "/dev/null",
  };
}

}  // namespace orlin::platform
