// In-memory fakes of the platform families the controller uses.
#pragma once

#include "platform/permission_probes.h"
#include "platform/system_info.h"

#include <string>
#include <vector>

namespace orlin::testing {

// The fakes hold their answers in public fields that each override reads when called, so a test
// can change a field midway and the next call sees it.
class FakeSystemInfo final : public platform::SystemInfo {
 public:
  std::string description = "Test OS 1.0";
  int parent = 1;
  std::string osDescription() override { return description; }
  int parentPid() override { return parent; }
};

class FakePermissionProbes final : public platform::PermissionProbes {
 public:
  std::string microphoneWord = "granted";
  bool accessibilityTrusted = true;
  std::string inputMonitoringWord = "granted";
  std::string systemAudioWord = "granted";
  std::string microphone() override { return microphoneWord; }
  bool accessibility() override { return accessibilityTrusted; }
  // The request turns accessibility on when `requestTurnsOn` (as starting the bus does).
  int accessibilityRequests = 0;
  bool requestTurnsOn = false;
  // Counts every call, even when access is already on. The answer is the state after the switch:
  // with `accessibilityTrusted` false and `requestTurnsOn` true, the first call returns true and
  // `accessibility()` agrees from then on.
  bool requestAccessibility() override {
    ++accessibilityRequests;
    if (requestTurnsOn) accessibilityTrusted = true;
    return accessibilityTrusted;
  }
  std::string inputMonitoring() override { return inputMonitoringWord; }
  std::string systemAudio() override { return systemAudioWord; }
};

class FakeSettingsOpener final : public platform::SettingsOpener {
 public:
  // Panes in the order they were opened, repeats kept.
  std::vector<std::string> opened;
  void open(const std::string& pane) override { opened.push_back(pane); }
};

}  // namespace orlin::testing
