// Which live transcriber a dictation gets: with the streaming engine and an installed model,
// the analyzer transcriber (or the multi-language one when alternates are configured),
// otherwise the plain recognizer, which does not exist for a language without a model.
#pragma once

#include "platform/main_loop.h"
#include "platform/speech_engine.h"
#include "speech/final_text_server.h"
#include "speech/live_transcriber.h"

#include <string>
#include <vector>

namespace orlin {

// Whether the streaming engine is present with an installed model.
bool analyzerAvailable(const platform::SpeechEngine* engine);
// The engine name recordings report: "apple-speechanalyzer" or "apple-sfspeech".
std::string transcriptionEngineName(bool analyzer);
// Loads the locale's model on a background thread, so that the next recording starts at once.
void prepareSpeechInBackground(platform::SpeechEngine& engine, const std::string& locale);
// Makes the transcriber of one recording in `locale` (and its alternates); none without an engine.
// With a transcription server that is enabled, the final text comes from it (the server guesses
// the language when there are alternates).
LiveTranscription makeLiveTranscription(platform::SpeechEngine* engine, MainLoop& loop, bool analyzer,
                                        const std::string& locale, const std::vector<std::string>& alternates,
                                        const std::vector<std::string>& contextualStrings,
                                        FinalTextServer* server = nullptr);

}  // namespace orlin
