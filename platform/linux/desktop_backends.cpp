/*
 * Turns the facts found about a session into one backend for each service, and names the choice
 * for the log. The choice starts with X11 everywhere, so chooseBackends writes a field only where
 * something else applies.
 */
#include "platform/linux/desktop_backends.h"

#include <cstdlib>

namespace orlin::platform {

BackendChoice chooseBackends(const SessionFacts& f) {
  BackendChoice c;
  if (f.waylandNamed) c.shortcuts = f.portalShortcuts ? ShortcutBackend::portal : ShortcutBackend::triggerSocket;
  // Shortcuts are settled before this return: with waylandNamed true and waylandSession false they
  // still go to the portal or the trigger socket, while the rest stays on X11.
  if (!f.waylandSession) return c;
  if (f.virtualKeyboard)
    c.keys = KeyBackend::virtualKeyboard;
  else if (f.portalKeys)
    c.keys = KeyBackend::portal;
  if (f.dataControl) c.clipboard = ClipboardBackend::dataControl;
  if (f.foreignToplevel)
    c.windows = WindowBackend::foreignToplevel;
  else if (f.atspiWindowList)
    c.windows = WindowBackend::atspi;
  // The window list decides first: without a Wayland one, pictures stay with X11 even if
  // screencopy is offered.
  if (c.windows == WindowBackend::x11) {
    c.capture = CaptureBackend::x11;  // the X11 window system takes its own pictures
  } else if (f.screencopy) {
    c.capture = CaptureBackend::screencopy;
  } else if (f.portalScreenshots) {
    c.capture = CaptureBackend::portal;
  } else {
    c.capture = CaptureBackend::none;
  }
  return c;
}

std::string describe(const BackendChoice& c) {
  // Each array is indexed by its enum's value, so the names must keep the enum's order and number.
  const char* keys[] = {"x11", "virtual-keyboard", "remote-desktop-portal"};
  const char* clipboard[] = {"x11", "data-control"};
  const char* windows[] = {"x11", "foreign-toplevel", "at-spi"};
  const char* capture[] = {"x11", "screencopy", "screenshot-portal", "none"};
  const char* shortcuts[] = {"x11", "global-shortcuts-portal", "trigger-socket"};
  return std::string("keys=") + keys[static_cast<int>(c.keys)] + " clipboard=" + clipboard[static_cast<int>(c.clipboard)] +
         " windows=" + windows[static_cast<int>(c.windows)] + " capture=" + capture[static_cast<int>(c.capture)] +
         " shortcuts=" + shortcuts[static_cast<int>(c.shortcuts)];
}

bool waylandSessionNamed() {
  // The session's own word when it says "wayland" or "x11" (an X11 session may run a nested
  // Wayland compositor); else whether a Wayland display is named.
  const char* type = std::getenv("XDG_SESSION_TYPE");
  if (type && std::string(type) == "wayland") return true;
  if (type && std::string(type) == "x11") return false;
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return display && *display;
}

}  // namespace orlin::platform
