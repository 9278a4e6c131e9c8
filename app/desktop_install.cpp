#include "app/desktop_install.h"

#include "app/helper.h"
#include "permissions/permissions.h"
#include "platform/system_audio.h"

#include <memory>

namespace orlin {

Desktop& installDesktop(Helper& helper) {
  const PlatformServices& s = helper.services();
  Desktop::Services services{s.clipboard, s.keyPoster, s.accessibility, s.windowSystem, s.textRecognizer};
  static std::unique_ptr<AudioCapturePermission> audioPermission;
  audioPermission = std::make_unique<AudioCapturePermission>(helper.loop(), s.permissionProbes);
  static std::unique_ptr<Desktop> desktop;
  desktop = std::make_unique<Desktop>(
      helper.loop(), services, [&helper] { return helper.permissions().accessibility(false); },
      audioPermission.get());
  desktop->registerCommands(helper.commands());
  if (platform::SystemAudio* audio = s.systemAudio) desktop->anyInputRunning = [audio] { return audio->anyInputRunning(); };
  Desktop* d = desktop.get();
  helper.captureContext = [d](bool includeText) { return d->context().capture(includeText); };
  helper.copySelection = [d](std::function<void(std::optional<std::string>)> done) {
    d->inserter().copySelection(std::move(done));
  };
  return *desktop;
}

}  // namespace orlin
