/*
 * Builds one shortcut listener for the session and hands its ownership to the caller.
 */
#include "app/event_tap_choice.h"

#include "platform/linux/desktop_backends.h"
#include "platform/linux/portal_backends.h"
#include "platform/linux/portal_shortcut_tap.h"
#include "platform/linux/trigger_socket.h"
#include "platform/linux/trigger_socket_tap.h"
#include "platform/linux/x11_event_tap.h"

namespace orlin {

std::unique_ptr<platform::EventTap> chooseEventTap() {
  if (platform::waylandSessionNamed()) {
    auto portal = std::make_unique<platform::PortalShortcutTap>();
    // The probe runs on the very object that is returned. If the portal is not offered, that
    // listener is destroyed on return and the trigger socket takes its place.
    if (portal->offered(platform::kPortalProbe)) return portal;
    return std::make_unique<platform::TriggerSocketTap>(platform::triggerSocketPath());
  }
  return std::make_unique<platform::X11EventTap>();
}

}  // namespace orlin
