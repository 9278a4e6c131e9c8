// Finds the on-screen window of a call application for the host.
#pragma once

#include "host/message.h"
#include "desktop/meeting_detection.h"
#include "platform/windows.h"

#include <functional>
#include <string>
#include <vector>

namespace orlin {

class CallWindow {
 public:
  static constexpr double kMinWidth = 200, kMinHeight = 150;

  CallWindow(platform::WindowSystem* windows, std::function<std::vector<AudioUser>()> audioUsers, int ownPid)
      : windows_(windows), audioUsers_(std::move(audioUsers)), ownPid_(ownPid) {}

  // {"ok": true, "x", "y", "width", "height", "bundleId"} or {"ok": false, "error": "no-window"}.
  Json find(const std::vector<std::string>& bundleIds) const;

 private:
  platform::WindowSystem* windows_;
  std::function<std::vector<AudioUser>()> audioUsers_;
  int ownPid_;
};

}  // namespace orlin
