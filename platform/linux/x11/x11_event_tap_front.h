// The frontmost application on an X11 desktop: the window in _NET_ACTIVE_WINDOW and its process
// id (_NET_WM_PID, else the X resource extension's client pid).
#pragma once

#include <X11/Xlib.h>

#include <optional>

namespace orlin::platform::x11 {

std::optional<Window> activeWindow(Display* display);
std::optional<int> windowPid(Display* display, Window window);
// Both at once; absent when there is no active window or no pid for it.
std::optional<int> activeWindowPid(Display* display);

}  // namespace orlin::platform::x11
