// What the user is looking at when a dictation starts: application, window, page address,
// password field, text before the caret and selection, as one message object.
#pragma once

#include "host/message.h"
#include "desktop/ax.h"
#include "platform/windows.h"

#include <functional>

namespace orlin {

class Context {
 public:
  Context(AX& ax, platform::WindowSystem* windows, std::function<bool()> trusted)
      : ax_(ax), windows_(windows), trusted_(std::move(trusted)) {}

  // Keys: "appName", "bundleId", "pid", "windowTitle" (with a frontmost application),
  // "secureField", "url" (when trusted), "textBefore", "selection" (trusted and includeText).
  Json capture(bool includeText) const;
  // The application keys only, as the window system tells them: "appName", "bundleId", "pid",
  // "windowTitle". Reads nothing from the accessibility tree.
  Json application() const;

  // Whether the focused element was a terminal's screen when the latest capture looked, if that
  // capture was in the application of process `pid`. Asks nothing.
  bool focusWasTerminal(int pid) const { return pid != 0 && lastPid_ == pid && lastTerminal_; }

 private:
  AX& ax_;
  platform::WindowSystem* windows_;
  std::function<bool()> trusted_;
  mutable int lastPid_ = 0;
  mutable bool lastTerminal_ = false;
};

}  // namespace orlin
