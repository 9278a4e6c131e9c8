#include "app/subsystems.h"

#include "app/helper.h"
#include "desktop/desktop.h"
#include "speech/speech_commands.h"
#include "speech/transcriber_factory.h"

namespace orlin {

void installSubsystems(Helper& helper) {
  (void)helper;
  installDesktop(helper);
  addSpeechCommands(helper);
  {
    platform::SpeechEngine* speech = helper.services().speechEngine;
    const bool analyzer = analyzerAvailable(speech);
    helper.recorder.setTranscribers(makeTranscriberFactory(speech, helper.loop(), analyzer),
                                    transcriptionEngineName(analyzer));
  }
}

}  // namespace orlin
