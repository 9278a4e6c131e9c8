/*
 * Translates the user's Config into the two forms the helper takes, environment variables and one
 * JSON command. Both functions only build and return a value, so a changed Config means nothing to
 * the helper until a new result is handed to it.
 */
#include "orlin/helper_settings.h"

#include "orlin/model_store.h"
#include "orlin/shortcut_names.h"

namespace orlin::host {

std::map<std::string, std::string> helperEnvironment(const Config& c, const std::string& dataDir) {
  std::map<std::string, std::string> env;
  // An empty server address leaves its variable out of the map, rather than setting it to an empty
  // string.
  if (!c.polishServer.empty()) env["ORLIN_LOCAL_MODEL_URL"] = c.polishServer;
  if (!c.speechServer.empty()) env["ORLIN_TRANSCRIPTION_URL"] = c.speechServer;
  env["ORLIN_SPEECH_MODEL"] = chosenSpeechModel(c);
  env["ORLIN_SPEECH_MODELS"] = modelStoreDir(c.speechModels, dataDir);
  return env;
}

Json configureCommand(const Config& c, const std::string& audioDir, const std::map<std::string, std::string>& cues) {
  Json command{{"cmd", "configure"},
               {"locale", c.language},
               {"altLanguages", c.otherLanguages},
               {"mic", c.microphone},
               {"sounds", c.sounds},
               {"soundVolume", c.soundVolume},
               {"cues", cues},
               {"minHoldMs", c.minHoldMs},
               {"keepAudio", c.keepAudio},
               {"hotkeysEnabled", true},
               {"hotkeys",
                {{"pushToTalk", helperShortcut(c.pushToTalk)},
                 {"handsFree", helperShortcut(c.handsFree)},
                 {"command", helperShortcut(c.command)}}}};
  // Without kept audio the command has no audioDir key at all.
  if (c.keepAudio) command["audioDir"] = audioDir;
  return command;
}

}  // namespace orlin::host
