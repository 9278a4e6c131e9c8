// The user's settings, read from the TOML configuration file. A file with a mistake yields an
// error naming the line and the problem instead of settings, so the caller keeps the last good
// ones.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlin::host {

struct Config {
  // No shortcut holds another's keys: pressing one never passes through another on the way.
  // Names as the file has them (see shortcut_names.h).
  std::vector<std::string> pushToTalk{"ctrl", "alt"};
  std::vector<std::string> handsFree{"ctrl", "shift", "space"};
  std::vector<std::string> command{"ctrl", "super"};
  int minHoldMs = 250;

  std::string microphone = "auto";
  bool sounds = true;
  double soundVolume = 0.6;
  // Cue name ("start", "stop", "cancel", "lock") -> a sound file, or "none"; a cue left out
  // plays the desktop sound theme's.
  std::map<std::string, std::string> cueFiles;
  bool keepAudio = false;
  bool indicator = true;  // the recording indicator at the top of the screen

  std::string language = "en-US";
  std::vector<std::string> otherLanguages;

  bool polish = false;
  std::string polishServer;  // empty: the helper's own default
  std::string speechServer;  // a transcription server for final text; empty: on-device only
  // The Whisper model: a hub name (owner/name) or a folder; empty: the default for `language`
  // (see model_store.h). Where downloaded models go; empty: $XDG_DATA_HOME/orlin/models.
  std::string speechModel;
  std::string speechModels;
  std::string polishInstructions =
      "Clean up this dictated text: fix punctuation, capitalisation and obvious recognition mistakes. "
      "Keep the wording and the language. Answer with the corrected text only.";
  std::string commandInstructions =
      "You edit text. The input holds an instruction and, when there is one, the selected text it applies "
      "to. Answer with the resulting text only, without explanations.";

  int restoreDelayMs = 600;
  // A space before a dictation that follows text, a capital at the start of a sentence.
  bool spacing = true;

  bool operator==(const Config&) const = default;
};

struct ConfigProblem {
  int line = 0;  // 0 when the problem has no line
  std::string message;
  // "FILE line N: message" (or "FILE: message").
  std::string describe(std::string_view file) const;
};

struct ConfigReading {
  std::optional<Config> config;
  ConfigProblem problem;  // meaningful when config is absent
};

// Parses the text of a configuration file; settings it leaves out keep their defaults.
ConfigReading parseConfig(std::string_view text, std::string_view sourceName = "config.toml");

// The Whisper model the settings choose (the default for the language when they name none).
std::string chosenSpeechModel(const Config& config);

// The file written on first start: every setting at its default, with comments.
std::string defaultConfigText();

}  // namespace orlin::host
