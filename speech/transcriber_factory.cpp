#include "speech/transcriber_factory.h"

#include "speech/analyzer_transcriber.h"
#include "speech/background_task.h"
#include "speech/legacy_transcriber.h"
#include "speech/multi_transcriber.h"

namespace orlin {

bool analyzerAvailable(const platform::SpeechEngine* engine) { return engine && engine->available(); }

std::string transcriptionEngineName(bool analyzer) { return analyzer ? "apple-speechanalyzer" : "apple-sfspeech"; }

void prepareSpeechInBackground(platform::SpeechEngine& engine, const std::string& locale) {
  runInBackground([&engine, locale] { engine.prepare(locale); });
}

TranscriberFactory makeTranscriberFactory(platform::SpeechEngine* engine, MainLoop& loop, bool analyzer) {
  return [engine, &loop, analyzer](const RecorderConfig& config) {
    LiveTranscription live;
    if (!engine) return live;
    if (!analyzer) {
      live.transcriber = LegacyTranscriber::create(*engine, loop, config.locale, config.contextualStrings);
      return live;
    }
    if (config.alternates.empty()) {
      live.transcriber = AnalyzerTranscriber::create(*engine, loop, config.locale, config.contextualStrings);
      return live;
    }
    std::vector<std::string> locales = {config.locale};
    locales.insert(locales.end(), config.alternates.begin(), config.alternates.end());
    auto multi = MultiTranscriber::create(*engine, loop, locales, config.contextualStrings);
    live.transcriber = multi;
    live.chosenLanguage = [weak = std::weak_ptr<MultiTranscriber>(multi)] {
      auto m = weak.lock();
      return m ? m->chosen() : std::string();
    };
    return live;
  };
}

}  // namespace orlin
