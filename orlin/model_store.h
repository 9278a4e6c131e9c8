// The Whisper models on this machine, as the app sees them: the store folder the helper
// downloads into (`<store>/<owner>/<name>/`), the model the settings choose, and listing and
// removing the models in the store. Downloading is the helper's work ("ensureAssets").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orlin::host {

inline constexpr const char* kDefaultSpeechModel = "openai/whisper-base";
inline constexpr const char* kEnglishSpeechModel = "openai/whisper-base.en";

// The model used when the settings name none: the English-only base model for an English
// language ("en", "en-US", "en_GB"), the multilingual one otherwise.
std::string defaultSpeechModel(const std::string& language);

// Whether `name` is a hub name "owner/name": each part of letters, digits, '.', '_' and '-', not
// starting with '.', holding no "..", at most 96 characters. Anything else never becomes a path.
bool validModelName(const std::string& name);

// The store: `setting` ("~/" for the home folder) when set, else `$XDG_DATA_HOME/orlin/models`
// (`dataDir` is `$XDG_DATA_HOME/orlin`).
std::string modelStoreDir(const std::string& setting, const std::string& dataDir);

struct StoredModel {
  std::string name;        // owner/name
  std::uintmax_t bytes = 0;  // on disk, the unfinished download included
  bool complete = false;   // every file a checkpoint needs is there
  bool downloading = false;  // an unfinished download (.download) is there
};

// The models in the store, sorted by name. Symbolic links are not followed.
std::vector<StoredModel> listStoredModels(const std::string& store);

// Deletes `name` from the store; false with `error` (in words) when the name is not valid, the
// model is not there, or deleting fails. Never leaves the store: links are removed, not followed.
bool removeStoredModel(const std::string& store, const std::string& name, std::string& error);

// "151 MB", "1.2 GB", "512 kB" (decimal units, as the hub shows sizes).
std::string byteSize(std::uintmax_t bytes);

}  // namespace orlin::host
