// The backends for Wayland desktops whose compositor offers none of the wlroots protocols (GNOME,
// KDE Plasma): keys through the RemoteDesktop portal, pictures through the Screenshot portal,
// and the window list from the accessibility tree. Each is made only when the desktop offers
// it, else nullptr. Made at start on the main thread; each question waits at most `kProbe`.
#pragma once

#include "platform/linux/portal/portal_key_poster.h"
#include "platform/linux/screen_grabber.h"
#include "platform/linux/window_list_source.h"

#include <chrono>
#include <memory>

namespace orlin::platform {

inline constexpr std::chrono::milliseconds kPortalProbe{1000};

// Also starts the keyboard session, so the desktop asks its consent (once, see
// PortalKeyPoster) when the helper starts rather than at the first paste.
std::unique_ptr<PortalKeyPoster> makePortalKeyPoster();
std::unique_ptr<ScreenGrabber> makePortalScreenGrabber();
// When a session bus is known (the accessibility bus is reached through it).
std::unique_ptr<WindowListSource> makeAtspiWindowList();

}  // namespace orlin::platform
