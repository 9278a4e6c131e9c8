// openai/whisper-tiny for the tests that need a real checkpoint, downloaded once a build tree:
// into sharedModelsFolder() (`<build>/models`, a store in the layout `<owner>/<name>/`) through
// the product's own installer, which waits for a download another process runs, so that tests
// running at once share one.
#pragma once

#include <optional>
#include <string>

namespace orlin::testing {

inline constexpr const char* kWhisperTiny = "openai/whisper-tiny";

// The build tree's model store.
std::string sharedModelsFolder();
// The folder holding the whole checkpoint of a hub model ("openai/whisper-base"), downloaded
// first when missing; absent when it cannot be had, with the reason in `error`.
std::optional<std::string> ensureWhisperModel(const std::string& name, std::string* error = nullptr);
// The folder holding the whole whisper-tiny checkpoint, downloaded first when missing (about
// 151 MB, a few seconds); absent when it cannot be had, with the reason in `error`.
std::optional<std::string> ensureWhisperTiny(std::string* error = nullptr);

}  // namespace orlin::testing
