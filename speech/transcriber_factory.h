// Which live transcriber a dictation gets: with the streaming engine and an installed model,
// the analyzer transcriber (or the multi-language one when alternates are configured),
// otherwise the plain recognizer, which does not exist for a language without a model.
#pragma once

#include "audio/recorder.h"
#include "platform/main_loop.h"
#include "platform/speech_engine.h"

namespace orlin {

// Whether the streaming engine is present with an installed model.
bool analyzerAvailable(const platform::SpeechEngine* engine);
// The engine name recordings report: "apple-speechanalyzer" or "apple-sfspeech".
std::string transcriptionEngineName(bool analyzer);
// Loads the locale's model on a background thread, so that the next recording starts at once.
void prepareSpeechInBackground(platform::SpeechEngine& engine, const std::string& locale);
// Makes the transcriber for each recording; recordings get none without an engine.
TranscriberFactory makeTranscriberFactory(platform::SpeechEngine* engine, MainLoop& loop, bool analyzer);

}  // namespace orlin
