// The helper's working copy of the host's preferences, replaced whole by "configure".
#pragma once

#include "host/message.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orlin {

struct Settings {
  std::string locale = "en-US";
  std::vector<std::string> contextualStrings;
  std::vector<std::string> alternates;
  std::optional<std::string> micPreference = "auto";
  std::string engine = "apple";
  bool muteAudio = false;
  bool captureContextText = true;
  double minHold = 0.25;       // seconds
  double maxRecording = 1200;  // seconds
  std::optional<std::string> audioDir;
  bool keepAudio = false;
  bool hotkeysEnabled = true;
  bool shortcutRecording = false;
};

// Settings that "configure" hands to objects outside the controller.
struct DeviceAndCueSettings {
  std::vector<std::string> micRanking;
  bool soundsEnabled = true;
  float soundVolume = 0.6f;
  // Cue name to sound file path; empty when the request's `cues` held any non-string value.
  std::map<std::string, std::string> cues;
};

// The plain settings of a "configure" request (everything but the shortcut tables), read with
// the protocol's defaults. `currentLocale` is kept when the request has no `locale`.
struct ConfigureRequest {
  Settings settings;
  DeviceAndCueSettings outside;
  bool doubleTapHandsFree = false;
  bool tripleTapNotes = false;
};
ConfigureRequest readConfigureRequest(const Json& message, const std::string& currentLocale);

}  // namespace orlin
