// Where the app keeps its files, after the XDG base directory rules.
#pragma once

#include <string>

namespace orlin::host {

struct XdgPaths {
  std::string configDir;   // $XDG_CONFIG_HOME/orlin
  std::string dataDir;     // $XDG_DATA_HOME/orlin
  std::string runtimeDir;  // $XDG_RUNTIME_DIR/orlin (owner-only)
  std::string documentsDir;  // the user's documents folder (user-dirs), else $HOME/Documents

  std::string configFile() const { return configDir + "/config.toml"; }
  std::string historyFile() const { return dataDir + "/history.sqlite"; }
  std::string audioDir() const { return dataDir + "/audio"; }
  std::string controlSocket() const { return runtimeDir + "/control.sock"; }

  // Read from the environment (nothing is created).
  static XdgPaths fromEnvironment();
};

// Creates a directory and its parents; `mode` applies to the ones created. False on failure.
bool makeDirectories(const std::string& path, unsigned mode = 0700);

}  // namespace orlin::host
