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
  // Asking the accessibility bus for every paste and every recording would make each wait on it:
  // a yes of the permission cycle stands; a no is asked again, as the bus may have come since.
  auto trusted = [&helper] {
    auto it = helper.lastPermissions.find("accessibility");
    if (it != helper.lastPermissions.end() && it->is_boolean() && it->get<bool>()) return true;
    return helper.permissions().accessibility(false);
  };
  desktop = std::make_unique<Desktop>(helper.loop(), services, trusted, audioPermission.get());
  desktop->registerCommands(helper.commands());
  if (platform::SystemAudio* audio = s.systemAudio) desktop->anyInputRunning = [audio] { return audio->anyInputRunning(); };
  Desktop* d = desktop.get();
  helper.captureContext = [d](bool includeText) { return d->context().capture(includeText); };
  helper.applicationContext = [d] { return d->context().application(); };
  helper.shutdownDesktop = [d] { d->shutdown(); };
  helper.copySelection = [d](std::function<void(std::optional<std::string>)> done) {
    d->inserter().copySelection(std::move(done));
  };
  return *desktop;
}

}  // namespace orlin
