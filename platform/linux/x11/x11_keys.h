// Synthetic keystrokes over XTest, posted from a private master keyboard, so the helper's own
// shortcut listener can tell them from the user's keys by the device's name. The device is
// created for a keystroke and removed shortly after the last one: applications (GTK among them)
// look the new device up when they hear of it, and a device gone by then makes them fail on an
// X error.
#pragma once

#include "platform/keys.h"

#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace orlin::platform {

class X11KeyPoster final : public KeyPoster {
 public:
  // The listener ignores devices whose name starts with this.
  static constexpr const char* kDevicePrefix = "orlin-synthetic";
  // How long the device stays after the last keystroke.
  static constexpr std::chrono::milliseconds kLinger{1000};

  X11KeyPoster();
  ~X11KeyPoster() override;
  void post(uint16_t key, uint64_t flags) override;

  // The X keycode of a virtual key code (evdev code + 8), when the key is known.
  static std::optional<int> xKeycode(uint16_t key);

 private:
  bool connect();
  bool ensureDevice();
  void removeDevice();
  void reap();

  std::mutex mutex_;  // everything below
  std::condition_variable wake_;
  Display* display_ = nullptr;
  std::string deviceName_;
  int masterKeyboard_ = -1;
  int xtestKeyboard_ = -1;
  std::optional<std::chrono::steady_clock::time_point> removeAt_;
  bool stopping_ = false;
  std::thread reaper_;
};

}  // namespace orlin::platform
