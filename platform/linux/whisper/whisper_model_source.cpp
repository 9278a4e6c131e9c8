/*
 * Turns the model setting into a name and a folder, and decides whether a folder holds a usable
 * checkpoint. A hub name maps to owner and name folders inside the store, while a path is used
 * where it is; a bad setting comes back as error text in the result. checkpointFiles() is the one
 * list that both completeness checks go by.
 */
#include "platform/linux/whisper/whisper_model_source.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace orlin::platform::whisper_models {

namespace fs = std::filesystem;

namespace {

// The parts become folder names under the store, so a leading dot, ".." and any separator are
// refused; otherwise a name could point outside it.
bool validPart(const std::string& part) {
  if (part.empty() || part.size() > 96 || part[0] == '.' || part.find("..") != std::string::npos) return false;
  return std::all_of(part.begin(), part.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
  });
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool regularAndFilled(const fs::path& p) {
  std::error_code ec;
  // On failure file_size returns the largest value, which passes the test for more than zero, so
  // ec must be checked after it.
  return fs::is_regular_file(p, ec) && fs::file_size(p, ec) > 0 && !ec;
}

}  // namespace

// Exactly one slash: "tiny" and "a/b/c" are refused here, "/b" by its empty part.
bool validHubName(const std::string& name) {
  const size_t slash = name.find('/');
  if (slash == std::string::npos || name.find('/', slash + 1) != std::string::npos) return false;
  return validPart(name.substr(0, slash)) && validPart(name.substr(slash + 1));
}

fs::path storeFolder() {
  // Taken as the whole path, with no "orlin/models" added.
  if (std::string chosen = env("ORLIN_SPEECH_MODELS"); !chosen.empty()) return chosen;
  // Relative values of XDG_DATA_HOME are invalid and ignored.
  if (std::string data = env("XDG_DATA_HOME"); !data.empty() && data[0] == '/') return fs::path(data) / "orlin" / "models";
  return fs::path(env("HOME")) / ".local" / "share" / "orlin" / "models";
}

ModelSource resolve(const std::string& setting, const fs::path& store) {
  const std::string name = setting.empty() ? kDefaultModel : setting;
  // Only these beginnings mark a path, so "models/tiny" is read as a hub name even where such a
  // folder exists.
  const bool looksLikePath = name[0] == '/' || name.rfind("./", 0) == 0 || name.rfind("../", 0) == 0 || name.rfind("~/", 0) == 0;
  if (!looksLikePath) {
    if (!validHubName(name))
      return {name, {}, true, "\"" + name + "\" is not a Hugging Face model name (owner/name) nor a folder."};
    const size_t slash = name.find('/');
    return {name, store / name.substr(0, slash) / name.substr(slash + 1), true, ""};
  }
  // "~/" is expanded here, and both characters are cut because joining a rest that began with "/"
  // would discard the home folder.
  fs::path folder = name.rfind("~/", 0) == 0 ? fs::path(env("HOME")) / name.substr(2) : fs::path(name);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return {name, folder, false, "The model folder " + folder.string() + " does not exist."};
  return {name, folder, false, ""};
}

ModelSource configured() { return resolve(env("ORLIN_SPEECH_MODEL"), storeFolder()); }

const std::vector<CheckpointFile>& checkpointFiles() {
  // Small files first, so that a checkpoint lacking one is found out before the weights come.
  static const std::vector<CheckpointFile> files = {
      {"config.json", true},
      {"generation_config.json", true},
      {"vocab.json", false},
      {"merges.txt", false},
      {"added_tokens.json", false},
      {"tokenizer.json", false},
      {"normalizer.json", false},
      {"preprocessor_config.json", false},
      {"special_tokens_map.json", false},
      {"tokenizer_config.json", false},
      {"model.safetensors", true},
  };
  return files;
}

// The tokenizer files are optional one by one, but one form must be whole: vocab.json with
// merges.txt and added_tokens.json, or tokenizer.json alone.
bool completeSet(const std::vector<std::string>& names) {
  auto has = [&names](const char* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  for (const auto& f : checkpointFiles())
    if (f.required && !has(f.name)) return false;
  return (has("vocab.json") && has("merges.txt") && has("added_tokens.json")) || has("tokenizer.json");
}

// An empty file counts as absent.
bool complete(const fs::path& folder) {
  std::vector<std::string> present;
  for (const auto& f : checkpointFiles())
    if (regularAndFilled(folder / f.name)) present.push_back(f.name);
  return completeSet(present);
}

}  // namespace orlin::platform::whisper_models
