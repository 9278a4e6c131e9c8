// The built desktop app `orlin` on a private desktop for end-to-end tests and measurements: its
// own XDG folders, a configuration file, its diagnostics read from standard error, and the
// helpers that act as the user (xdotool) and as the application being typed into (zenity).
#pragma once

#include "tests/support/child_process.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace orlin::testing {

class OrlinAppProcess {
 public:
  // Another user than the test's to run the app as (a desktop's own user, whose key bindings
  // start programs as that user): its home folder becomes theirs, XDG_RUNTIME_DIR is the one
  // `env` names, and `launch` starts the program as them.
  struct RunAs {
    uid_t uid;
    gid_t gid;
    std::function<ChildProcess(const std::vector<std::string>& argv, ChildProcess::Options options)> launch;
  };

  // `env`: the desktop's and the audio server's variables (ORLIN_HELPER there picks another
  // helper); `config`: the settings file's text, none when empty. `prepare` runs before the app
  // starts, with the settings file's path.
  OrlinAppProcess(std::map<std::string, std::string> env, const std::string& config,
                  const std::function<void(const std::string& configFile)>& prepare = {},
                  const std::optional<RunAs>& runAs = std::nullopt);
  ~OrlinAppProcess();

  bool started() const { return child_.started(); }
  ChildProcess& process() { return child_; }
  // Waits until a diagnostics line after `from` contains `text`; the position after it, or absent.
  std::optional<size_t> waitForLog(const std::string& text, double seconds, size_t from = 0);
  size_t logSize();
  std::string log();

  // Replaces the settings file (written beside and renamed into place, as editors do).
  void writeConfig(const std::string& text);
  // Runs `orlin ARGS...` with the app's environment; its standard output (absent on failure).
  std::optional<std::string> cli(const std::vector<std::string>& args, double seconds = 60, int* status = nullptr);

  const std::map<std::string, std::string>& env() const { return env_; }
  std::string documentsDir() const { return home_->path() + "/Documents"; }
  std::string configFile() const { return home_->path() + "/config/orlin/config.toml"; }

 private:
  void pump(double seconds);
  std::unique_ptr<TempDir> home_;
  std::map<std::string, std::string> env_;
  ChildProcess child_;
  std::string log_;
};

// The latest dictation's lines of `orlin history 1`: its final text and what was heard.
struct Latest {
  std::string finalText, heard;
};
inline Latest latest(OrlinAppProcess& app) {
  Latest l;
  auto out = app.cli({"history", "1"});
  if (!out) return l;
  std::istringstream lines(*out);
  std::string line;
  std::getline(lines, line);  // time and application
  std::getline(lines, line);
  l.finalText = line.substr(std::min<size_t>(2, line.size()));
  l.heard = l.finalText;
  while (std::getline(lines, line))
    if (line.rfind("  heard: ", 0) == 0) l.heard = line.substr(9);
  return l;
}

// The sentence the tests say, and how many of its words `text` holds.
inline constexpr const char* kSentence = "the weather is nice today";
inline int wordsFound(const std::string& text, const std::string& sentence) {
  std::istringstream words(sentence);
  std::string w;
  int found = 0;
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  while (words >> w) found += lower.find(w) != std::string::npos;
  return found;
}

// Speech for the recogniser: espeak-ng's American voice, 16 kHz mono, with a little silence
// before and after.
bool makeDictationWav(const std::string& text, const std::string& wavPath);

// Runs a command with the given environment and waits for it.
int runIn(const std::map<std::string, std::string>& env, const std::vector<std::string>& argv, double seconds = 30);

}  // namespace orlin::testing
