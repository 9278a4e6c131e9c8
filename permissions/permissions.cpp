#include "permissions/permissions.h"

#include "platform/permission_probes.h"

#include <algorithm>

namespace orlin {

Permissions::Permissions(MainLoop& loop, platform::PermissionProbes* probes, platform::SettingsOpener* opener)
    : loop_(loop), probes_(probes), opener_(opener) {}

std::string Permissions::microphone() { return probes_ ? probes_->microphone() : "unknown"; }

bool Permissions::accessibility(bool prompt) {
  if (!probes_) return false;
  return prompt ? probes_->requestAccessibility() : probes_->accessibility();
}

std::string Permissions::inputMonitoring() {
  return probes_ ? probes_->inputMonitoring() : "not-determined";
}

Json Permissions::snapshot() {
  Json s = Json::object();
  s["microphone"] = microphone();
  s["accessibility"] = accessibility(false);
  s["inputMonitoring"] = inputMonitoring();
  return s;
}

void Permissions::requestMicrophone(std::function<void(bool)> done) {
  const bool granted = microphone() == "granted";
  loop_.post([done = std::move(done), granted] { done(granted); });
}

const std::vector<std::string>& Permissions::paneNames() {
  static const std::vector<std::string> names = {"accessibility", "microphone",  "inputMonitoring",
                                                 "screenRecording", "systemAudio", "calendars",
                                                 "reminders",     "keyboard"};
  return names;
}

void Permissions::openSettings(const std::string& pane) {
  const auto& names = paneNames();
  if (std::find(names.begin(), names.end(), pane) == names.end()) return;
  if (opener_) opener_->open(pane);
}

std::string AudioCapturePermission::status() {
  return probes_ ? probes_->systemAudio() : "unknown";
}

void AudioCapturePermission::request(std::function<void(std::string)> done) {
  std::string word = status();
  loop_.post([done = std::move(done), word = std::move(word)] { done(word); });
}

}  // namespace orlin
