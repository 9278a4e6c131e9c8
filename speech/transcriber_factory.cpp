/*
 * Builds the transcriber of one recording in two layers. The inner one works on the device and is
 * picked by the engine, the analyzer flag and the alternates; when a server is enabled, a wrapper
 * around it takes over the final text. The language callback keeps asking the inner transcriber,
 * wrapped or not.
 */
#include "speech/transcriber_factory.h"

#include "speech/analyzer_transcriber.h"
#include "speech/background_task.h"
#include "speech/legacy_transcriber.h"
#include "speech/multi_transcriber.h"
#include "speech/server_final_transcriber.h"

namespace orlin {

namespace {

LiveTranscription makeOnDeviceTranscription(platform::SpeechEngine* engine, MainLoop& loop, bool analyzer,
                                            const std::string& locale, const std::vector<std::string>& alternates,
                                            const std::vector<std::string>& contextualStrings) {
  LiveTranscription live;
  if (!engine) return live;
  if (!analyzer) {
    live.transcriber = LegacyTranscriber::create(*engine, loop, locale, contextualStrings);
    return live;
  }
  if (alternates.empty()) {
    live.transcriber = AnalyzerTranscriber::create(*engine, loop, locale, contextualStrings);
    return live;
  }
  // The main locale goes first, then the alternates in their configured order.
  std::vector<std::string> locales = {locale};
  locales.insert(locales.end(), alternates.begin(), alternates.end());
  // One model that tells the languages apart hears the recording once and says which it was.
  if (engine->choosesAmong(locales)) {
    auto one = AnalyzerTranscriber::create(*engine, loop, locale, contextualStrings, alternates);
    live.transcriber = one;
    // A weak pointer, so that holding the callback does not keep the transcriber alive; once it is
    // gone the answer is an empty string.
    live.chosenLanguage = [weak = std::weak_ptr<AnalyzerTranscriber>(one)] {
      auto t = weak.lock();
      return t ? t->heardLocale() : std::string();
    };
    return live;
  }
  auto multi = MultiTranscriber::create(*engine, loop, locales, contextualStrings);
  live.transcriber = multi;
  live.chosenLanguage = [weak = std::weak_ptr<MultiTranscriber>(multi)] {
    auto m = weak.lock();
    return m ? m->chosen() : std::string();
  };
  return live;
}

}  // namespace

bool analyzerAvailable(const platform::SpeechEngine* engine) { return engine && engine->available(); }

std::string transcriptionEngineName(bool analyzer) { return analyzer ? "apple-speechanalyzer" : "apple-sfspeech"; }

void prepareSpeechInBackground(platform::SpeechEngine& engine, const std::string& locale) {
  // The engine is captured by reference and must outlive the background task, while the locale is
  // copied.
  runInBackground([&engine, locale] { engine.prepare(locale); });
}

LiveTranscription makeLiveTranscription(platform::SpeechEngine* engine, MainLoop& loop, bool analyzer,
                                        const std::string& locale, const std::vector<std::string>& alternates,
                                        const std::vector<std::string>& contextualStrings, FinalTextServer* server) {
  LiveTranscription live = makeOnDeviceTranscription(engine, loop, analyzer, locale, alternates, contextualStrings);
  // The server only replaces the final text, so without an on-device transcriber there is nothing
  // to wrap and the result stays empty.
  if (!live.transcriber || !server || !server->enabled()) return live;
  // The wrapper owns the inner transcriber from here on, which keeps the weak pointer in
  // chosenLanguage valid for as long as the wrapper holds it.
  live.transcriber = ServerFinalTranscriber::create(std::move(live.transcriber), *server,
                                                    alternates.empty() ? locale : "", contextualStrings);
  return live;
}

}  // namespace orlin
