/*
 * Chooses a sound file for each cue, from the settings first and the desktop's sound theme second.
 * soundDataDirs turns the environment into an ordered search list, and cueFiles takes such a list
 * and probes it for cues without a setting. Found files are not cached, so each call looks at the
 * disk again.
 */
#include "orlin/sound_cues.h"

#include <cstdlib>
#include <sys/stat.h>

namespace orlin::host {
namespace {

// stat follows symbolic links, so a link to a regular file counts.
bool regularFile(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> splitColons(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // `<=` is safe because substr at the very end yields an empty string. "/a::b:/c" gives "/a" and
  // "/c".
  while (start <= text.size()) {
    const size_t end = text.find(':', start);
    const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!part.empty() && part[0] == '/') out.push_back(part);  // relative entries are ignored
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// Directory order outranks the extension: a .wav in the first directory wins over an .oga in the
// second.
std::string themeFile(const std::string& sound, const std::vector<std::string>& dataDirs) {
  for (const auto& dir : dataDirs)
    for (const char* extension : {".oga", ".ogg", ".wav"}) {
      const std::string path = dir + "/sounds/freedesktop/stereo/" + sound + extension;
      if (regularFile(path)) return path;
    }
  return "";
}

}  // namespace

const std::map<std::string, std::string>& themeSoundNames() {
  static const std::map<std::string, std::string> names{
      {"start", "device-added"}, {"stop", "device-removed"}, {"cancel", "dialog-warning"}, {"lock", "complete"}};
  return names;
}

std::map<std::string, std::string> cueFiles(const Config& config, const std::vector<std::string>& dataDirs) {
  std::map<std::string, std::string> files;
  for (const auto& [cue, sound] : themeSoundNames()) {
    auto chosen = config.cueFiles.find(cue);
    const std::string setting = chosen == config.cueFiles.end() ? "" : chosen->second;
    if (setting == "none") continue;
    // An empty setting counts as unset. A chosen file is passed on without checking that it
    // exists.
    const std::string file = setting.empty() ? themeFile(sound, dataDirs) : setting;
    if (!file.empty()) files[cue] = file;
  }
  return files;
}

std::vector<std::string> soundDataDirs() {
  std::vector<std::string> dirs;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // A relative or empty XDG_DATA_HOME is treated like a missing one.
  if (dataHome && *dataHome == '/')
    dirs.push_back(dataHome);
  else if (home && *home == '/')
    dirs.push_back(std::string(home) + "/.local/share");
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  for (auto& d : splitColons(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share")) dirs.push_back(d);
  return dirs;
}

}  // namespace orlin::host
