#include "speech/speech_commands.h"

#include "app/helper.h"
#include "app/io.h"
#include "platform/speech_engine.h"
#include "speech/background_task.h"
#include "speech/file_transcription.h"
#include "speech/transcriber_factory.h"

#include <algorithm>

namespace orlin {

namespace {

Json orNull(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

void addSpeechCommands(Helper& helper) {
  platform::SpeechEngine* engine = helper.services().speechEngine;
  MainLoop* loop = &helper.loop();

  helper.addCommand("transcribeFile", [&helper, engine, loop](const Json& m) {
    const FileTranscriber transcriber{engine, helper.services().audioFiles, loop, analyzerAvailable(engine)};
    transcriber.transcribe(msg::str(m, "path").value_or(""), msg::str(m, "locale").value_or(helper.settings.locale),
                           msg::strs(m, "contextualStrings"), [rid = ridOf(m)](const FileTranscription& result) {
                             IO::reply(rid, {{"text", orNull(result.text)}, {"error", orNull(result.error)}, {"ms", result.ms}});
                           });
  });

  // The language lists and the model check read the model folders: done off the main thread,
  // answered from it.
  helper.addCommand("locales", [engine, loop](const Json& m) {
    if (!engine) {
      IO::reply(ridOf(m), {{"supported", Json::array()}, {"installed", Json::array()}});
      return;
    }
    runInBackground([engine, loop, rid = ridOf(m)] {
      Json reply = {{"supported", sorted(engine->supportedLocales())}, {"installed", sorted(engine->installedLocales())}};
      loop->post([rid, reply] { IO::reply(rid, reply); });
    });
  });

  helper.addCommand("ensureAssets", [&helper, engine, loop](const Json& m) {
    if (!engine) {
      IO::reply(ridOf(m), {{"status", "legacy"}});
      return;
    }
    runInBackground([engine, loop, rid = ridOf(m), locale = msg::str(m, "locale").value_or(helper.settings.locale)] {
      std::string status = engine->ensureAssets(locale);
      loop->post([rid, status] { IO::reply(rid, {{"status", status}}); });
    });
  });
}

}  // namespace orlin
