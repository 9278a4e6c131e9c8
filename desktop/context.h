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

 private:
  AX& ax_;
  platform::WindowSystem* windows_;
  std::function<bool()> trusted_;
};

}  // namespace orlin
