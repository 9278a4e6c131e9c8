#include "orlin/helper_settings.h"

namespace orlin::host {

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
               {"hotkeys", {{"pushToTalk", c.pushToTalk}, {"handsFree", c.handsFree}, {"command", c.command}}}};
  if (c.keepAudio) command["audioDir"] = audioDir;
  return command;
}

}  // namespace orlin::host
