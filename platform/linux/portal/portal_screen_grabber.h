// Pictures of the screen through the desktop portal's Screenshot interface (not interactive),
// for Wayland desktops without the screencopy protocol (GNOME, KDE Plasma). The portal writes a
// PNG file and answers its file:// address; the picture is read, cut to the region asked for
// (screen coordinates taken as the picture's pixels), and the file is removed afterwards: the
// file the answer names, wherever it lies (GNOME writes into the home or pictures folder), and
// the private directory a portal made for it in the temporary or runtime directory, when empty.
// After the desktop refused a picture, the grabber counts as unavailable until the next start.
#pragma once

#include "platform/linux/screen_grabber.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orlin::platform {

namespace portal {
class Client;
}

class PortalScreenGrabber final : public ScreenGrabber {
 public:
  struct Options {
    std::string busAddress;  // "" = the session bus
    std::chrono::seconds timeout{20};
  };

  PortalScreenGrabber() : PortalScreenGrabber(Options{}) {}
  explicit PortalScreenGrabber(Options options);
  ~PortalScreenGrabber() override;

  // Whether the portal answers for Screenshot; asked once in the background at construction,
  // waited for at most `kProbeWait` here.
  bool available() override;
  // The probe's answer, waiting for it up to `wait`; absent while none came.
  std::optional<bool> probe(std::chrono::milliseconds wait);
  Result<Picture> grab(std::optional<ScreenRegion> region) override;

  static constexpr std::chrono::milliseconds kProbeWait{200};

  // Whether the screenshot file at `path` sits in a private directory a portal made for it
  // (directly in `temporaryDirectory` or `runtimeDirectory`, ours, owner-only).
  static bool inPrivateDirectory(const std::string& path, const std::string& temporaryDirectory,
                                 const std::string& runtimeDirectory);

 private:
  Options options_;
  std::mutex mutex_;
  std::condition_variable answered_;
  std::optional<bool> available_;
  bool refused_ = false;  // the desktop refused a screenshot: none is allowed until the next start
  std::unique_ptr<portal::Client> client_;  // last: goes first
};

}  // namespace orlin::platform
