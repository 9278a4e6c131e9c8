#include "platform/linux/portal/portal_backends.h"

#include "platform/linux/atspi/atspi_window_list.h"
#include "platform/linux/portal/portal_key_poster.h"
#include "platform/linux/portal/portal_screen_grabber.h"

#include <cstdlib>

namespace orlin::platform {

std::unique_ptr<PortalKeyPoster> makePortalKeyPoster() {
  auto keys = std::make_unique<PortalKeyPoster>();
  if (!keys->offered(kPortalProbe)) return nullptr;
  keys->prepare();
  return keys;
}

std::unique_ptr<ScreenGrabber> makePortalScreenGrabber() {
  auto grabber = std::make_unique<PortalScreenGrabber>();
  if (!grabber->probe(kPortalProbe).value_or(false)) return nullptr;
  return grabber;
}

std::unique_ptr<WindowListSource> makeAtspiWindowList() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!(bus && *bus) && !(runtime && *runtime)) return nullptr;
  return std::make_unique<AtspiWindowList>();
}

}  // namespace orlin::platform
