// Which shortcut listener the helper runs on this desktop.
#pragma once

#include "platform/event_tap.h"

#include <memory>

namespace orlin {

// X11 sessions: the raw keyboard through the X server. Wayland sessions (XDG_SESSION_TYPE
// "wayland", or WAYLAND_DISPLAY set unless XDG_SESSION_TYPE is "x11"), where no client may read
// the keyboard: the shortcuts that the desktop reports, through the global shortcuts portal where
// the desktop offers it (asked for at most a second), else through the trigger socket that key
// bindings reach.
std::unique_ptr<platform::EventTap> chooseEventTap();

}  // namespace orlin
