#include "speech/speech_commands.h"

#include "host/command_table.h"
#include "host/io.h"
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

std::string megabytes(int64_t bytes) {
  const int64_t tenths = (bytes * 10 + (1 << 19)) >> 20;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

// From the downloading thread.
void reportAssetsProgress(const platform::AssetsProgress& p) {
  IO::log((p.done ? "downloaded " : "downloading ") + p.model + " for " + p.locale + ": " + megabytes(p.receivedBytes) +
          " of " + megabytes(p.totalBytes));
  IO::emit("assetsProgress",
           {{"locale", p.locale}, {"model", p.model}, {"receivedBytes", p.receivedBytes}, {"totalBytes", p.totalBytes}});
}

}  // namespace

void addSpeechCommands(CommandTable& commands, SpeechCommandServices services) {
  platform::SpeechEngine* engine = services.engine;
  MainLoop* loop = services.loop;
  platform::AudioFiles* files = services.audioFiles;
  auto configuredLocale = std::move(services.locale);
  FinalTextServer* finalText = services.finalText;
  platform::SpeechEngine* modelEngine = services.modelEngine;
  if (modelEngine) modelEngine->setAssetsProgressHandler(reportAssetsProgress);

  // A file in a language the model engine serves goes to it, once its model has loaded (off the
  // main thread); a model that does not load leaves the file to the dictation engine.
  commands.add("transcribeFile", [engine, modelEngine, loop, files, configuredLocale, finalText](const Json& m) {
    const std::string path = msg::str(m, "path").value_or("");
    const std::string locale = msg::str(m, "locale").value_or(configuredLocale());
    auto strings = msg::strs(m, "contextualStrings");
    auto transcribeWith = [=, rid = ridOf(m)](platform::SpeechEngine* chosen, bool byModel) {
      const FileTranscriber transcriber{chosen, files, loop, byModel || analyzerAvailable(chosen), finalText};
      transcriber.transcribe(path, locale, strings, [rid](const FileTranscription& result) {
        IO::reply(rid, {{"text", orNull(result.text)}, {"error", orNull(result.error)}, {"ms", result.ms}});
      });
    };
    if (!modelEngine || !modelEngine->serves(locale)) {
      transcribeWith(engine, false);
      return;
    }
    runInBackground([=] {
      modelEngine->prepare(locale);
      const bool loaded = modelEngine->serves(locale);
      loop->post([=] { transcribeWith(loaded ? modelEngine : engine, loaded); });
    });
  });

  // With the streaming engine the language lists and the model check read the model folders:
  // done off the main thread, answered from it. Without it they answer at once, as the older
  // recognizer does: the languages it knows and none installed, and "legacy".
  commands.add("locales", [engine = modelEngine ? modelEngine : engine, loop, byModel = modelEngine != nullptr](const Json& m) {
    if (!byModel && !analyzerAvailable(engine)) {
      std::vector<std::string> supported = engine ? engine->supportedLocales() : std::vector<std::string>{};
      for (auto& locale : supported) std::replace(locale.begin(), locale.end(), '_', '-');
      IO::reply(ridOf(m), {{"supported", sorted(std::move(supported))}, {"installed", Json::array()}});
      return;
    }
    runInBackground([engine, loop, rid = ridOf(m)] {
      Json reply = {{"supported", sorted(engine->supportedLocales())}, {"installed", sorted(engine->installedLocales())}};
      loop->post([rid, reply] { IO::reply(rid, reply); });
    });
  });

  // The model engine downloads what is missing: its answer may take minutes.
  commands.add("ensureAssets", [configuredLocale, engine = modelEngine ? modelEngine : engine, loop,
                                byModel = modelEngine != nullptr](const Json& m) {
    if (!byModel && !analyzerAvailable(engine)) {
      IO::reply(ridOf(m), {{"status", "legacy"}});
      return;
    }
    runInBackground([engine, loop, rid = ridOf(m), locale = msg::str(m, "locale").value_or(configuredLocale())] {
      std::string status = engine->ensureAssets(locale);
      loop->post([rid, status] { IO::reply(rid, {{"status", status}}); });
    });
  });
}

}  // namespace orlin
