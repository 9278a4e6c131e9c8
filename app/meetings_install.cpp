/*
 * Gathers the helper's platform services into one MeetingServices bundle, builds the shared
 * Meetings controller from it, and routes the meeting commands and the shutdown hook there. The
 * platform pointers are taken once, at install, while locale, microphone preference and cues go
 * through callbacks that hold the helper by reference, so the helper has to stay alive as long as
 * meetings can call them.
 */
#include "app/meetings_install.h"

#include "app/helper.h"
#include "audio/devices.h"
#include "meetings/meetings.h"
#include "platform/system_info.h"
#include "speech/final_text_server.h"

#include <unistd.h>

namespace orlin {

void installMeetings(Helper& helper, FinalTextServer* finalText) {
  const PlatformServices& platform = helper.services();
  MeetingServices services;
  services.loop = &helper.loop();
  services.audioEngine = platform.audioEngine;
  services.audioFiles = platform.audioFiles;
  services.systemAudio = platform.systemAudio;
  services.audioQueriesInBackground = true;
  services.speechEngine = platform.speechEngine;
  services.resolveMic = [](const std::optional<std::string>& preference) { return Devices::resolve(preference); };
  services.hasInputDevices = [] { return !Devices::inputs().empty(); };
  // Read at call time, so a later "configure" takes effect without rebuilding the controller.
  services.locale = [&helper] { return helper.settings.locale; };
  services.micPreference = [&helper] { return helper.settings.micPreference; };
  services.playCue = [&helper](const std::string& cue) { helper.cues.play(cue); };
  if (finalText && finalText->enabled()) {
    services.serverText = [finalText](std::span<const int16_t> samples, const std::string& locale,
                                      const std::vector<std::string>& contextualStrings) {
      return finalText->transcribeNow(samples, locale, contextualStrings);
    };
  }
  services.ownPid = static_cast<int>(::getpid());
  services.parentPid = platform.systemInfo ? platform.systemInfo->parentPid() : static_cast<int>(::getppid());

  // Lives as long as the process.
  static auto* meetings = new Meetings(std::move(services));
  // The handlers below look the controller up through shared() when they run, so it has to be set
  // before the first command arrives.
  Meetings::setShared(meetings);
  for (const char* name :
       {"meetingStart", "meetingStop", "meetingStatus", "meetingDetect", "meetingExtend", "simulateMeeting"}) {
    helper.addCommand(name, [](const Json& m) { Meetings::shared().handle(m); });
  }
  helper.shutdownMeetings = [] { Meetings::shared().shutdown(); };
}

}  // namespace orlin
