// The speech commands of the host protocol: "transcribeFile", "locales" and "ensureAssets".
#pragma once

#include "platform/main_loop.h"

#include <functional>
#include <string>

namespace orlin {
class CommandTable;
class FinalTextServer;
namespace platform {
class AudioFiles;
class SpeechEngine;
}  // namespace platform

struct SpeechCommandServices {
  MainLoop* loop = nullptr;
  platform::SpeechEngine* engine = nullptr;  // null: no speech engine on this machine
  // The engine whose models are downloaded (Whisper): when set, it answers "locales" and
  // "ensureAssets" and transcribes files in the languages its installed model serves.
  platform::SpeechEngine* modelEngine = nullptr;
  platform::AudioFiles* audioFiles = nullptr;
  std::function<std::string()> locale;  // the configured language, for commands that name none
  FinalTextServer* finalText = nullptr;  // the server that gives final text, if any
};

void addSpeechCommands(CommandTable& commands, SpeechCommandServices services);

}  // namespace orlin
