#include "app/linux_platform.h"

#include "app/event_tap_choice.h"

#include "platform/linux/curl_local_model.h"
#include "platform/linux/canberra_sound_player.h"
#include "platform/linux/linux_permission_probes.h"
#include "platform/linux/linux_system_info.h"
#include "platform/linux/pocketsphinx_engine.h"
#include "platform/linux/pulse_system_audio.h"
#include "platform/linux/x11_clipboard.h"
#include "platform/linux/x11_keys.h"
#include "platform/linux/x11_windows.h"
#include "platform/linux/atspi_accessibility.h"
#include "platform/linux/tesseract_recognizer.h"
#include "platform/linux/pulse_capture.h"
#include "platform/linux/pulse_devices.h"
#include "platform/linux/sndfile_files.h"

namespace orlin {

struct LinuxPlatform::Impl {
  platform::LinuxSystemInfo systemInfo;
  std::unique_ptr<platform::EventTap> eventTap = chooseEventTap();
  platform::LinuxPermissionProbes permissionProbes;
  platform::LinuxSettingsOpener settingsOpener;
  platform::PulseAudioDevices audioDevices;
  platform::PulseSystemAudio systemAudio;
  platform::PulseAudioEngine audioEngine;
  platform::SndfileAudioFiles audioFiles;
  platform::CanberraSoundPlayer soundPlayer;
  platform::X11Clipboard clipboard;
  platform::X11KeyPoster keyPoster;
  platform::X11WindowSystem windowSystem;
  platform::AtspiAccessibility accessibility{&windowSystem};
  platform::TesseractRecognizer textRecognizer;
  platform::PocketSphinxEngine speechEngine;
  platform::CurlLocalModel localModel;
};

LinuxPlatform::LinuxPlatform() : impl_(std::make_unique<Impl>()) {
  services_.systemInfo = &impl_->systemInfo;
  services_.eventTap = impl_->eventTap.get();
  services_.permissionProbes = &impl_->permissionProbes;
  services_.settingsOpener = &impl_->settingsOpener;
  services_.audioDevices = &impl_->audioDevices;
  services_.systemAudio = &impl_->systemAudio;
  services_.audioEngine = &impl_->audioEngine;
  services_.audioFiles = &impl_->audioFiles;
  services_.soundPlayer = &impl_->soundPlayer;
  services_.clipboard = &impl_->clipboard;
  services_.keyPoster = &impl_->keyPoster;
  services_.windowSystem = &impl_->windowSystem;
  services_.accessibility = &impl_->accessibility;
  services_.textRecognizer = &impl_->textRecognizer;
  services_.speechEngine = &impl_->speechEngine;
  services_.localModel = &impl_->localModel;
}

LinuxPlatform::~LinuxPlatform() = default;

}  // namespace orlin
