#include "app/event_tap_choice.h"

#include "platform/linux/trigger_socket.h"
#include "platform/linux/trigger_socket_tap.h"
#include "platform/linux/x11_event_tap.h"

#include <cstdlib>
#include <string_view>

namespace orlin {

namespace {
bool waylandSession() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return (display && *display) || (type && std::string_view(type) == "wayland");
}
}  // namespace

std::unique_ptr<platform::EventTap> chooseEventTap() {
  if (waylandSession()) return std::make_unique<platform::TriggerSocketTap>(platform::triggerSocketPath());
  return std::make_unique<platform::X11EventTap>();
}

}  // namespace orlin
