/*
 * Builds a complete ConfigureRequest from one "configure" message: a missing field gets its
 * default, and nothing of the earlier settings carries over except the locale passed in.
 * shortcutRecording is not read from the message, so the result holds its initial false.
 */
#include "app/settings.h"

namespace orlin {

ConfigureRequest readConfigureRequest(const Json& m, const std::string& currentLocale) {
  ConfigureRequest r;
  Settings& s = r.settings;
  s.locale = msg::str(m, "locale").value_or(currentLocale);
  s.contextualStrings = msg::strs(m, "contextualStrings");
  s.alternates = msg::strs(m, "altLanguages");
  s.micPreference = msg::str(m, "mic").value_or("auto");
  r.outside.micRanking = msg::strs(m, "micRanking");
  s.engine = msg::str(m, "engine").value_or("apple");
  s.muteAudio = msg::boolean(m, "muteAudio", false);
  s.captureContextText = msg::boolean(m, "captureContextText", true);
  // The host sends milliseconds and the settings hold seconds: a missing field gives 250 / 1000 =
  // 0.25.
  s.minHold = msg::num(m, "minHoldMs").value_or(250) / 1000.0;
  s.maxRecording = msg::num(m, "maxRecordingSec").value_or(1200);
  s.audioDir = msg::str(m, "audioDir");
  // An empty folder is no folder: joined with a file name it would name the filesystem's root.
  if (s.audioDir && s.audioDir->empty()) s.audioDir.reset();
  s.keepAudio = msg::boolean(m, "keepAudio", false);
  r.outside.soundsEnabled = msg::boolean(m, "sounds", true);
  r.outside.soundVolume = static_cast<float>(msg::num(m, "soundVolume").value_or(0.6));
  const Json cues = msg::dict(m, "cues");
  // The cue table is taken whole or not at all: {"start": "/a.wav", "stop": 3} leaves the cues
  // empty, not half filled.
  bool allStrings = true;
  for (const auto& [name, path] : cues.items()) allStrings = allStrings && path.is_string();
  if (allStrings)
    for (const auto& [name, path] : cues.items()) r.outside.cues[name] = path.get<std::string>();
  r.doubleTapHandsFree = msg::boolean(m, "doubleTapHandsFree", false);
  r.tripleTapNotes = msg::boolean(m, "tripleTapNotes", false);
  s.hotkeysEnabled = msg::boolean(m, "hotkeysEnabled", true);
  return r;
}

}  // namespace orlin
