// Where the Whisper model comes from and where it lives: the model named by
// `ORLIN_SPEECH_MODEL` (a Hugging Face name such as "openai/whisper-base", or a folder holding a
// checkpoint), and the store of downloaded models, `<store>/<owner>/<name>/`, where the store is
// `ORLIN_SPEECH_MODELS` or `$XDG_DATA_HOME/orlin/models` (~/.local/share/orlin/models).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orlin::platform::whisper_models {

inline constexpr const char* kDefaultModel = "openai/whisper-base";

// Whether `name` is a hub name this store takes: "owner/name", each part of letters, digits,
// '.', '_' and '-', neither starting with '.' nor holding "..", at most 96 characters each. The
// name comes from outside and becomes a path and an address, so nothing else passes.
bool validHubName(const std::string& name);

struct ModelSource {
  std::string name;               // the hub name, or the folder as given
  std::filesystem::path folder;   // where the checkpoint is (or will be, for a hub model)
  bool fromHub = false;           // false: a folder the user named; nothing is downloaded
  std::string error;              // set when the setting names nothing usable
};

// The store's folder: `ORLIN_SPEECH_MODELS`, else `$XDG_DATA_HOME/orlin/models`, else
// `$HOME/.local/share/orlin/models`.
std::filesystem::path storeFolder();
// The model a setting names: a valid hub name in the store, or an existing folder (absolute, or
// starting with "./", "../" or "~/" ). Empty: the default model.
ModelSource resolve(const std::string& setting, const std::filesystem::path& store);
// The model of `ORLIN_SPEECH_MODEL` in storeFolder().
ModelSource configured();

// The files of a checkpoint. Required: without them the model is not installed. The tokenizer is
// vocab.json with merges.txt and added_tokens.json, or tokenizer.json alone.
struct CheckpointFile {
  const char* name;
  bool required;  // a 404 from the hub on an optional file is fine
};
const std::vector<CheckpointFile>& checkpointFiles();
// Whether every required file is present in `folder` (regular, not empty).
bool complete(const std::filesystem::path& folder);
// The same over a set of file names (for a download before its files are in place).
bool completeSet(const std::vector<std::string>& names);

}  // namespace orlin::platform::whisper_models
