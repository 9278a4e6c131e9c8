#include "orlin/xdg_paths.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace orlin::host {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] == '/' ? v : "";
}

std::string home() {
  const char* h = std::getenv("HOME");
  return h && *h ? h : "/tmp";
}

// The DOCUMENTS entry of user-dirs.dirs ("$HOME/..." or an absolute path), if any.
std::string userDocumentsDir(const std::string& configHome) {
  std::ifstream in(configHome + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=\"";
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) != 0 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.compare(0, 5, "$HOME") == 0) value = home() + value.substr(5);
    if (!value.empty() && value[0] == '/' && value != home() && value != home() + "/") return value;
  }
  return "";
}

}  // namespace

XdgPaths XdgPaths::fromEnvironment() {
  XdgPaths p;
  std::string config = env("XDG_CONFIG_HOME");
  if (config.empty()) config = home() + "/.config";
  std::string data = env("XDG_DATA_HOME");
  if (data.empty()) data = home() + "/.local/share";
  std::string runtime = env("XDG_RUNTIME_DIR");
  if (runtime.empty()) runtime = "/tmp/orlin-" + std::to_string(getuid());
  p.configDir = config + "/orlin";
  p.dataDir = data + "/orlin";
  p.runtimeDir = runtime + "/orlin";
  p.documentsDir = userDocumentsDir(config);
  if (p.documentsDir.empty()) p.documentsDir = home() + "/Documents";
  return p;
}

bool makeDirectories(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !makeDirectories(path.substr(0, slash), mode)) return false;
  return mkdir(path.c_str(), mode) == 0 || (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

}  // namespace orlin::host
