// The hub's Whisper checkpoints for the tests that need real ones, downloaded once per build
// tree into its model store.
#pragma once

#include <optional>
#include <string>

namespace orlin::testing {

// The folder of the whole checkpoint ("openai/whisper-tiny"), downloaded first when missing;
// absent when it cannot be had, with the reason in `error`.
std::optional<std::string> ensureWhisperModel(const std::string& name, std::string* error = nullptr);

}  // namespace orlin::testing
