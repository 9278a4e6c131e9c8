#pragma once

#include "platform/permission_probes.h"

namespace orlin::platform {

// Microphone and system audio: the PulseAudio server's answer to this process. Accessibility:
// the AT-SPI bus answers on the session bus and the X server has XTest. Input monitoring: the
// X server lets this process select raw key events on the root window.
class LinuxPermissionProbes final : public PermissionProbes {
 public:
  std::string microphone() override;
  bool accessibility() override;
  std::string inputMonitoring() override;
  std::string systemAudio() override;
};

// Opens GNOME Settings or KDE System Settings at a fixed page for each pane name; does nothing
// on a desktop without either. Never passes text from the host to the program.
class LinuxSettingsOpener final : public SettingsOpener {
 public:
  void open(const std::string& pane) override;
};

}  // namespace orlin::platform
