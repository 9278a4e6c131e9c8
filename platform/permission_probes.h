// What the process is really allowed to do, asked of the services themselves. Every probe is
// bounded in time and has no side effects (it never starts a service or opens a stream).
#pragma once

#include <string>

namespace orlin::platform {

class PermissionProbes {
 public:
  virtual ~PermissionProbes() = default;
  // "granted", or "denied" when the audio server refuses this process.
  virtual std::string microphone() = 0;
  // True when the accessibility bus answers and the display server can take synthetic input.
  virtual bool accessibility() = 0;
  // The request, as a prompt would be: the one question allowed a side effect. It may turn the
  // desktop's accessibility services on (where none are on, toolkits expose no tree), then asks
  // accessibility().
  virtual bool requestAccessibility() { return accessibility(); }
  // "granted", "denied" (raw input refused) or "not-determined" (no display server answers).
  virtual std::string inputMonitoring() = 0;
  // "granted" (the default output has a monitor), "denied" (server refuses) or "unknown".
  virtual std::string systemAudio() = 0;
};

// Opens the desktop's own settings application at a fixed page. The page names are the
// helper's pane names; unknown names are ignored.
class SettingsOpener {
 public:
  virtual ~SettingsOpener() = default;
  virtual void open(const std::string& pane) = 0;
};

}  // namespace orlin::platform
