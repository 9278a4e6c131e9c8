// The one table of which backend serves each desktop service family (shortcuts, keys, clipboard,
// windows, pictures), chosen once at start from the session (WAYLAND_DISPLAY, XDG_SESSION_TYPE,
// DISPLAY) and from what the compositor and the desktop portal offer.
#pragma once

#include <string>

namespace orlin::platform {

// What the process found about its desktop session.
struct SessionFacts {
  bool waylandNamed = false;      // the environment names a Wayland session (waylandSessionNamed)
  bool portalShortcuts = false;   // and the desktop portal offers GlobalShortcuts there
  bool waylandSession = false;    // a Wayland compositor answered on WAYLAND_DISPLAY
  bool xServer = false;           // an X server (or XWayland) answers on DISPLAY
  bool virtualKeyboard = false;   // the compositor's offers
  bool dataControl = false;
  bool foreignToplevel = false;
  bool screencopy = false;
  // Alternatives for compositors without those protocols (present in this build).
  bool portalKeys = false;
  bool atspiWindowList = false;
  bool portalScreenshots = false;
};

enum class ShortcutBackend { x11, portal, triggerSocket };
enum class KeyBackend { x11, virtualKeyboard, portal };
enum class ClipboardBackend { x11, dataControl };
enum class WindowBackend { x11, foreignToplevel, atspi };
enum class CaptureBackend { x11, screencopy, portal, none };

struct BackendChoice {
  KeyBackend keys = KeyBackend::x11;
  ClipboardBackend clipboard = ClipboardBackend::x11;
  WindowBackend windows = WindowBackend::x11;
  CaptureBackend capture = CaptureBackend::x11;
  ShortcutBackend shortcuts = ShortcutBackend::x11;
  bool operator==(const BackendChoice&) const = default;
};

// Shortcuts: X11 sessions read the raw keyboard through the X server. Where the environment names
// a Wayland session no client may read the keyboard, so the desktop reports the shortcuts:
// through the GlobalShortcuts portal where it is offered, else through the trigger socket that
// the desktop's key bindings reach. (A portal that offers the interface but makes no session or
// binds no keys falls back to the trigger socket at run time: FallbackShortcutTap.)
//
// The rest: X11 sessions (and sessions with neither display) keep the X11 backends. In a Wayland session:
// keys through the virtual keyboard, else the RemoteDesktop portal; the clipboard through data
// control where the compositor offers it, else XWayland's CLIPBOARD (KWin does not pass text set
// through XWayland on to native windows, while data control reaches them all);
// the window list from foreign toplevel, else AT-SPI; pictures through screencopy, else the
// Screenshot portal. Where neither is there, the X11 backend (reaching XWayland's windows only).
BackendChoice chooseBackends(const SessionFacts& facts);

// The names of the choice for the log ("keys=virtual-keyboard clipboard=x11 ... shortcuts=portal").
std::string describe(const BackendChoice& choice);

// True when the environment names a Wayland session: XDG_SESSION_TYPE is "wayland", or it is not
// "x11" and WAYLAND_DISPLAY is set.
bool waylandSessionNamed();

}  // namespace orlin::platform
