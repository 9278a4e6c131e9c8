// The platform services the controller and its subsystems use. main() fills it with the Linux
// implementations; tests fill it with in-memory fakes. Each family is one header in platform/.
#pragma once

namespace orlin::platform {
class SystemInfo;
class PermissionProbes;
class SettingsOpener;
class AudioEngine;
class AudioFiles;
class SpeechEngine;
}  // namespace orlin::platform

namespace orlin {

struct PlatformServices {
  platform::SystemInfo* systemInfo = nullptr;
  platform::PermissionProbes* permissionProbes = nullptr;
  platform::SettingsOpener* settingsOpener = nullptr;
  platform::AudioEngine* audioEngine = nullptr;
  platform::AudioFiles* audioFiles = nullptr;
  platform::SpeechEngine* speechEngine = nullptr;
};

}  // namespace orlin
