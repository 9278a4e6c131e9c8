#include "app/subsystems.h"

#include "app/helper.h"
#include "app/desktop_install.h"
#include "desktop/keys.h"
#include "desktop/meeting_detection_hook.h"
#include "meetings/meetings.h"
#include "app/meetings_install.h"
#include "speech/final_text_server.h"
#include "speech/speech_commands.h"
#include "speech/transcriber_factory.h"
#include "polish/local_polish.h"
#include "polish/polish_commands.h"
#include "platform/windows.h"
#include "calendar/calendars.h"
#include "calendar/reminders.h"

namespace orlin {

void installSubsystems(Helper& helper) {
  (void)helper;
  Desktop& desktop = installDesktop(helper);
  helper.shortcutActions.pressReturn = [&helper] { Keys::post(helper.services().keyPoster, Keys::kReturn, 0); };
  helper.shortcutActions.frontmostAppName = [&helper]() -> std::string {
    auto* windows = helper.services().windowSystem;
    auto front = windows ? windows->frontmostApplication() : std::nullopt;
    return front ? front->name : std::string();
  };
  // Lives as long as the process: requests in flight never hold up its end.
  static auto* finalText = new FinalTextServer(helper.loop(), helper.services().transcriptionServer,
                                               FinalTextServer::Options::fromEnvironment());
  helper.finalTranscription = [] { return finalText->description(); };
  installMeetings(helper, finalText);
  connectMeetingDetection(desktop, Meetings::shared(), helper.loop());
  addSpeechCommands(helper.commands(), {.loop = &helper.loop(),
                                        .engine = helper.services().speechEngine,
                                        .modelEngine = helper.services().modelSpeechEngine,
                                        .audioFiles = helper.services().audioFiles,
                                        .locale = [&helper] { return helper.settings.locale; },
                                        .finalText = finalText});
  {
    platform::SpeechEngine* speech = helper.services().speechEngine;
    const bool analyzer = analyzerAvailable(speech);
    MainLoop& loop = helper.loop();
    helper.recorder.setTranscribers(
        [speech, &loop, analyzer](const RecorderConfig& config) {
          return makeLiveTranscription(speech, loop, analyzer, config.locale, config.alternates,
                                       config.contextualStrings, finalText);
        },
        transcriptionEngineName(analyzer));
    // The first dictation should not wait for a model to load: load it now, in the background.
    if (analyzer) prepareSpeechInBackground(*speech, helper.settings.locale);
  }
  // Lives as long as the process and is never destroyed, so exiting never waits for a model request.
  static auto* localPolish = new LocalPolish(helper.loop(), helper.services().localModel, LocalPolish::Options::fromEnvironment());
  // "ready" and the first "status" then tell a server that runs as available; one on this
  // machine answers well within the bound.
  localPolish->settleFirstCheck(std::chrono::milliseconds(300));
  helper.localPolishAvailability = [] {
    std::string word = localPolish->lastKnownAvailability();
    localPolish->refreshAvailability();
    return word;
  };
  addLocalPolishCommands(helper.commands(), *localPolish);
  for (const char* name : {"calendarStatus", "calendarRequest", "calendarList", "calendarEvents", "calendarEventNotes",
                           "calendarSetNotes"})
    helper.addCommand(name, [](const Json& m) { Calendars::shared().handle(m); });
  for (const char* name : {"remindersStatus", "remindersRequest", "remindersAdd"})
    helper.addCommand(name, [](const Json& m) { Reminders::shared().handle(m); });
}

}  // namespace orlin
