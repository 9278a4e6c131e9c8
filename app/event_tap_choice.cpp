#include "app/event_tap_choice.h"

#include "platform/linux/portal_shortcut_tap.h"
#include "platform/linux/trigger_socket.h"
#include "platform/linux/trigger_socket_tap.h"
#include "platform/linux/x11_event_tap.h"

#include <chrono>
#include <cstdlib>
#include <string_view>

namespace orlin {

namespace {
// How long the start waits to learn whether the desktop offers the shortcuts portal.
constexpr std::chrono::milliseconds kPortalProbe{1000};

// The session's own word when it says "wayland" or "x11" (an X11 session may run a nested
// Wayland compositor); else whether a Wayland display is named.
bool waylandSession() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  if (type && std::string_view(type) == "wayland") return true;
  if (type && std::string_view(type) == "x11") return false;
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return display && *display;
}
}  // namespace

std::unique_ptr<platform::EventTap> chooseEventTap() {
  if (waylandSession()) {
    auto portal = std::make_unique<platform::PortalShortcutTap>();
    if (portal->offered(kPortalProbe)) return portal;
    return std::make_unique<platform::TriggerSocketTap>(platform::triggerSocketPath());
  }
  return std::make_unique<platform::X11EventTap>();
}

}  // namespace orlin
