#pragma once

#include "platform/permission_probes.h"

#include <functional>

namespace orlin::platform {

// Microphone and system audio: the PulseAudio server's answer to this process. Accessibility:
// the AT-SPI bus answers on the session bus and a path for keystrokes exists (by default the X
// server's XTest; the chosen key backend's answer where one is given). Input monitoring: the X
// server lets this process select raw key events on the root window; where the desktop reports
// the shortcuts instead (the shortcut portal or the trigger socket of a Wayland session) no
// keyboard needs watching, and it is granted.
class LinuxPermissionProbes final : public PermissionProbes {
 public:
  explicit LinuxPermissionProbes(std::function<bool()> keyPath = {}, bool desktopReportsShortcuts = false)
      : keyPath_(std::move(keyPath)), desktopReportsShortcuts_(desktopReportsShortcuts) {}
  std::string microphone() override;
  bool accessibility() override;
  // Starts the accessibility bus by D-Bus activation of org.a11y.Bus and sets org.a11y.Status
  // IsEnabled, which toolkits read before they expose their trees; then asks accessibility().
  bool requestAccessibility() override;
  std::string inputMonitoring() override;
  std::string systemAudio() override;

 private:
  std::function<bool()> keyPath_;
  bool desktopReportsShortcuts_ = false;
};

// Opens GNOME Settings or KDE System Settings at a fixed page for each pane name; does nothing
// on a desktop without either. Never passes text from the host to the program.
class LinuxSettingsOpener final : public SettingsOpener {
 public:
  void open(const std::string& pane) override;
};

}  // namespace orlin::platform
