// The privacy permissions the helper needs, reported in fixed words, and the settings pages
// where the user can change them.
#pragma once

#include "host/message.h"
#include "platform/main_loop.h"

#include <functional>
#include <string>
#include <vector>

namespace orlin {
namespace platform {
class PermissionProbes;
class SettingsOpener;
}  // namespace platform

class Permissions {
 public:
  Permissions(MainLoop& loop, platform::PermissionProbes* probes, platform::SettingsOpener* opener);

  std::string microphone();
  // There is no consent dialog on this platform. Without `prompt` a question free of side
  // effects; with it, the request that may turn the desktop's accessibility services on first.
  bool accessibility(bool prompt = false);
  std::string inputMonitoring();
  // {"microphone", "accessibility", "inputMonitoring"}, asked in that order.
  Json snapshot();
  // Asks the same question as microphone(); `done(granted)` runs on the main loop.
  void requestMicrophone(std::function<void(bool granted)> done);
  // Opens the named pane if the name is known (exact match); does nothing otherwise.
  void openSettings(const std::string& pane);

  // The pane names, in table order.
  static const std::vector<std::string>& paneNames();

 private:
  MainLoop& loop_;
  platform::PermissionProbes* probes_;
  platform::SettingsOpener* opener_;
};

// The permission to capture the audio the system plays (call audio for meeting notes).
class AudioCapturePermission {
 public:
  explicit AudioCapturePermission(MainLoop& loop, platform::PermissionProbes* probes)
      : loop_(loop), probes_(probes) {}
  // "granted", "denied" or "unknown".
  std::string status();
  // Answers with the same check; `done(word)` runs on the main loop.
  void request(std::function<void(std::string word)> done);

 private:
  MainLoop& loop_;
  platform::PermissionProbes* probes_;
};

}  // namespace orlin
