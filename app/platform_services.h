// The platform services the controller and its subsystems use. main() fills it with the Linux
// implementations; tests fill it with in-memory fakes. Each family is one header in platform/.
#pragma once

#include <functional>

namespace orlin::platform {
class SystemInfo;
class EventTap;
class PermissionProbes;
class SettingsOpener;
class AudioEngine;
class AudioFiles;
class AudioDevices;
class SoundPlayer;
class SpeechEngine;
class SystemAudio;
class Clipboard;
class KeyPoster;
class Accessibility;
class WindowSystem;
class TextRecognizer;
class LocalModel;
class TranscriptionServer;
}  // namespace orlin::platform

namespace orlin {

struct PlatformServices {
  platform::SystemInfo* systemInfo = nullptr;
  platform::EventTap* eventTap = nullptr;
  platform::PermissionProbes* permissionProbes = nullptr;
  platform::SettingsOpener* settingsOpener = nullptr;
  platform::AudioEngine* audioEngine = nullptr;
  platform::AudioFiles* audioFiles = nullptr;
  platform::AudioDevices* audioDevices = nullptr;
  platform::SoundPlayer* soundPlayer = nullptr;
  platform::SpeechEngine* speechEngine = nullptr;  // dictation and meetings
  // The engine whose models are downloaded (Whisper): the language lists, model downloads, and
  // file transcription where its installed model serves the language. Unset: none.
  platform::SpeechEngine* modelSpeechEngine = nullptr;
  platform::SystemAudio* systemAudio = nullptr;
  platform::Clipboard* clipboard = nullptr;
  platform::KeyPoster* keyPoster = nullptr;
  platform::Accessibility* accessibility = nullptr;
  platform::WindowSystem* windowSystem = nullptr;
  platform::TextRecognizer* textRecognizer = nullptr;
  platform::LocalModel* localModel = nullptr;
  platform::TranscriptionServer* transcriptionServer = nullptr;
  // Whether the shortcuts reach the helper only through the trigger socket now, the desktop's
  // key bindings running `orlin-helper trigger` (a Wayland session where no shortcut portal
  // serves). Main thread. Unset: never.
  std::function<bool()> shortcutsThroughTriggerSocket;
};

}  // namespace orlin
