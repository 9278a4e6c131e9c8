// The window system of a desktop without a shared window list (Wayland compositors), made of a
// window list source and a screen grabber. The front application is the active window's; its
// bundle identifier is the window's app id (the desktop application id), its name the desktop
// entry's Name when one is installed, else the app id. Windows whose place the source cannot
// tell are passed over by size checks, except the active one, which is taken to fill the screen
// (what a picture of it shows: the whole output).
#pragma once

#include "platform/linux/screen_grabber.h"
#include "platform/linux/window_list_source.h"
#include "platform/windows.h"

#include <functional>
#include <map>
#include <mutex>

namespace orlin::platform {

class ListedWindowSystem final : public WindowSystem {
 public:
  using Bounds = std::function<std::optional<ScreenRegion>()>;
  // `grabber` may be null (no pictures); `screenBounds` tells the screen's place when known.
  ListedWindowSystem(WindowListSource* source, ScreenGrabber* grabber, Bounds screenBounds = {});

  // Main thread.
  std::optional<FrontApplication> frontmostApplication() override;
  std::vector<RunningApplication> runningApplications() override;
  std::vector<WindowInfo> windows() override;
  bool screenCaptureAllowed() override;
  // Any thread: a window listed by the last windows(), cut from the screen and scaled.
  Result<Picture> capture(uint64_t windowId, int width, int height) override;

  // The name of a desktop application: its desktop entry's Name, else the app id itself.
  static std::string applicationName(const std::string& appId);
  // A picture scaled to width x height (bilinear).
  static Picture scaled(const Picture& picture, int width, int height);
  // The whole screen as it is read: twice its size, the longer side at most kScreenMaxSide
  // pixels, never smaller than it was taken.
  static constexpr double kScreenMaxSide = 2400;
  static Picture screenScaled(const Picture& screen);

 private:
  WindowListSource* source_;
  ScreenGrabber* grabber_;
  Bounds screenBounds_;
  std::mutex mutex_;                         // the places below
  std::map<uint64_t, WindowInfo> places_;   // of the last windows()
};

}  // namespace orlin::platform
