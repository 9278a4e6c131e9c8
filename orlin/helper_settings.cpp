#include "orlin/helper_settings.h"

#include "orlin/shortcut_names.h"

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
               {"hotkeys",
                {{"pushToTalk", helperShortcut(c.pushToTalk)},
                 {"handsFree", helperShortcut(c.handsFree)},
                 {"command", helperShortcut(c.command)}}}};
  if (c.keepAudio) command["audioDir"] = audioDir;
  return command;
}

}  // namespace orlin::host
