// Synthetic keystrokes over XTest, posted from a private master keyboard, so the helper's own
// shortcut listener can tell them from the user's keys by the device's name. The device is
// created for a keystroke and removed shortly after the last one: applications (GTK among them)
// look the new device up when they hear of it, and a device gone by then makes them fail on an
// X error. One thread of the poster does all its X work (it alone uses the connection); `post`
// hands the keystroke to it and waits until it went out (at most kPostWait).
#pragma once

#include "platform/keys.h"

#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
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
  static constexpr std::chrono::milliseconds kPostWait{1000};

  X11KeyPoster();
  ~X11KeyPoster() override;
  void post(uint16_t key, uint64_t flags) override;

  // The X keycode of a virtual key code (evdev code + 8), when the key is known.
  static std::optional<int> xKeycode(uint16_t key);

 private:
  struct Keystroke {
    int keycode;
    uint64_t flags;
    uint64_t serial;
  };
  // The poster's thread: the only user of display_ and the device.
  bool connect();
  bool ensureDevice();
  void removeDevice();
  void send(const Keystroke& k);
  void run();

  std::mutex mutex_;  // the queue and the thread's state
  std::condition_variable wake_, sent_;
  std::deque<Keystroke> queue_;
  uint64_t queued_ = 0, done_ = 0;
  bool stopping_ = false;
  std::thread thread_;
  // The poster's thread only:
  Display* display_ = nullptr;
  std::string deviceName_;
  int masterKeyboard_ = -1;
  int masterPointer_ = -1;
  int xtestKeyboard_ = -1;
  std::optional<std::chrono::steady_clock::time_point> removeAt_;
};

}  // namespace orlin::platform
