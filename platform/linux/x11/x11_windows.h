// Applications and windows of the X desktop, as the window manager publishes them
// (_NET_ACTIVE_WINDOW, _NET_CLIENT_LIST_STACKING, _NET_WM_PID, _NET_WM_WINDOW_TYPE), and
// pictures of single windows through XComposite, scaled by XRender.
#pragma once

#include "platform/windows.h"

#include <X11/Xlib.h>

namespace orlin::platform {

class X11WindowSystem final : public WindowSystem {
 public:
  X11WindowSystem() = default;
  ~X11WindowSystem() override;

  // Main thread.
  std::optional<FrontApplication> frontmostApplication() override;
  std::vector<RunningApplication> runningApplications() override;
  std::vector<WindowInfo> windows() override;
  bool screenCaptureAllowed() override;
  // Any thread (opens a connection of its own).
  Result<Picture> capture(uint64_t windowId, int width, int height) override;

  // The application of a client window: pid, desktop application id or class, name.
  static RunningApplication applicationOf(Display* display, Window window);
  static std::string windowTitle(Display* display, Window window);

 private:
  bool connect();
  Display* display_ = nullptr;
};

}  // namespace orlin::platform
