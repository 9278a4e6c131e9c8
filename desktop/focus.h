// Inspecting the focused element, pressing a button of the front window by its label, and
// sending a letter shortcut.
#pragma once

#include "host/message.h"
#include "desktop/ax.h"
#include "platform/keys.h"
#include "platform/windows.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orlin {

class Focus {
 public:
  static constexpr int kMaxDepth = 30;
  static constexpr int kMaxElements = 3000;
  static constexpr double kPressTimeout = 0.4;

  Focus(AX& ax, platform::WindowSystem* windows, platform::KeyPoster* keys, std::function<bool()> trusted)
      : ax_(ax), windows_(windows), keys_(keys), trusted_(std::move(trusted)) {}

  // The letters "a" to "z" and their virtual key codes.
  static const std::map<std::string, uint16_t>& letters();

  // What has the keyboard focus; never its text.
  Json info() const;
  // {"ok", "label"} when a pressable element's label matches, else {"ok": false, "error"}.
  Json press(const std::string& pattern) const;
  bool shortcut(const std::string& key, const std::vector<std::string>& mods) const;

 private:
  AX& ax_;
  platform::WindowSystem* windows_;
  platform::KeyPoster* keys_;
  std::function<bool()> trusted_;
};

}  // namespace orlin
