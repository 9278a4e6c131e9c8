/*
 * Maps model names to folders two levels deep in the store and lists, measures and deletes them
 * there. The listing passes over names that validModelName() refuses, and removal refuses them
 * before building a path, so both work on the same set of names. Links are looked at themselves,
 * not through their targets, when folders are chosen. Listing leaves out what it cannot read,
 * while removal reports why it failed.
 */
#include "orlin/model_store.h"

#include "platform/linux/whisper/whisper_model_source.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace orlin::host {
namespace fs = std::filesystem;
namespace {

// A file whose size cannot be read is left out, and an error in the walk ends it with the sum so
// far. Linked files are skipped and linked folders are not entered.
std::uintmax_t bytesUnder(const fs::path& folder) {
  std::uintmax_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sizeError;
    if (it->is_regular_file(sizeError) && !it->is_symlink(sizeError)) {
      const auto size = it->file_size(sizeError);
      if (!sizeError) total += size;
    }
  }
  return total;
}

// symlink_status() describes the link itself, so a link to a folder is not a folder here.
bool realFolder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

}  // namespace

std::string defaultSpeechModel(const std::string& language) {
  // Cuts at the first separator: "en-US" gives "en", and "de" has none and stays whole.
  const std::string base = language.substr(0, language.find_first_of("-_"));
  return base == "en" || base == "EN" || base == "En" ? kEnglishSpeechModel : kDefaultSpeechModel;
}

bool validModelName(const std::string& name) { return platform::whisper_models::validHubName(name); }

std::string modelStoreDir(const std::string& setting, const std::string& dataDir) {
  // Only a leading "~/" is expanded: with HOME as /home/u, "~/models" becomes "/home/u/models".
  if (setting.rfind("~/", 0) == 0) {
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + setting.substr(1);
  }
  if (!setting.empty()) return setting;
  return dataDir + "/models";
}

std::vector<StoredModel> listStoredModels(const std::string& store) {
  std::vector<StoredModel> models;
  std::error_code ec;
  // A store that does not exist sets `ec`, and the list stays empty.
  for (fs::directory_iterator owners(store, ec), end; !ec && owners != end; owners.increment(ec)) {
    if (!realFolder(owners->path())) continue;
    // Its own error code, so that one unreadable owner folder does not end the walk over the
    // others.
    std::error_code inner;
    for (fs::directory_iterator names(owners->path(), inner); !inner && names != end; names.increment(inner)) {
      const std::string name = owners->path().filename().string() + "/" + names->path().filename().string();
      if (!validModelName(name) || !realFolder(names->path())) continue;
      StoredModel m;
      m.name = name;
      m.bytes = bytesUnder(names->path());
      m.complete = platform::whisper_models::complete(names->path());
      m.downloading = realFolder(names->path() / ".download");
      models.push_back(std::move(m));
    }
  }
  std::sort(models.begin(), models.end(), [](const StoredModel& a, const StoredModel& b) { return a.name < b.name; });
  return models;
}

bool removeStoredModel(const std::string& store, const std::string& name, std::string& error) {
  if (!validModelName(name)) {
    error = "\"" + name + "\" is not a model name (owner/name of letters, digits, '.', '_' and '-')";
    return false;
  }
  // A valid name has one slash: "openai/whisper-base" splits into the owner "openai" and the
  // folder "whisper-base".
  const fs::path owner = fs::path(store) / name.substr(0, name.find('/'));
  const fs::path folder = owner / name.substr(name.find('/') + 1);
  std::error_code ec;
  // An owner folder that is a link would lead out of the store.
  if (fs::is_symlink(fs::symlink_status(owner, ec))) {
    error = owner.string() + " is a link; Orlin deletes nothing outside " + store;
    return false;
  }
  const auto status = fs::symlink_status(folder, ec);
  if (ec || !fs::exists(status)) {
    error = name + " is not in " + store;
    return false;
  }
  // A link is removed itself; remove_all never descends into what a link points at.
  fs::remove_all(folder, ec);
  if (ec) {
    error = "cannot delete " + folder.string() + ": " + ec.message();
    return false;
  }
  std::error_code ignored;
  // Takes the owner folder away with its last model. Errors are ignored because the model itself
  // is already gone.
  if (realFolder(owner) && fs::is_empty(owner, ignored)) fs::remove(owner, ignored);
  return true;
}

std::string byteSize(std::uintmax_t bytes) {
  char text[32];
  // The largest unit that fits is used: 1234000000 gives "1.2 GB" and 1999 gives "2 kB".
  if (bytes >= 1000000000ULL)
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
  else if (bytes >= 1000000ULL)
    std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / 1e6);
  else if (bytes >= 1000ULL)
    std::snprintf(text, sizeof text, "%.0f kB", static_cast<double>(bytes) / 1e3);
  else
    std::snprintf(text, sizeof text, "%ju bytes", bytes);
  return text;
}

}  // namespace orlin::host
