/*
 * Lists the usable inputs, picks the one to record from and controls the default output's mute.
 * The calls that need the audio system fetch the platform pointer and return an empty or neutral
 * value when it is null. The choice itself is made by inputsFrom() and resolveFrom(), which work
 * only on their arguments; resolve() feeds them the current devices and a copy of the ranking.
 */
#include "audio/devices.h"

#include <atomic>
#include <mutex>

namespace orlin::Devices {

namespace {
std::atomic<platform::AudioDevices*> backend{nullptr};
// Guards the list returned by rankingList(). ranking() copies it under the lock, so callers never
// hold a reference that setRanking() could change.
std::mutex rankingMutex;
std::vector<std::string>& rankingList() {
  static std::vector<std::string> list;
  return list;
}
}  // namespace

void setPlatform(platform::AudioDevices* devices) { backend = devices; }
platform::AudioDevices* platform() { return backend; }

uint32_t defaultInput() {
  auto* p = platform();
  return p ? p->defaultSourceId() : 0;
}

uint32_t defaultOutput() {
  auto* p = platform();
  return p ? p->defaultSinkId() : 0;
}

std::vector<InputDevice> inputs() {
  auto* p = platform();
  if (!p) return {};
  auto sources = p->sources();
  if (sources.empty()) return {};
  return inputsFrom(sources, p->defaultSourceId());
}

std::vector<std::string> ranking() {
  std::lock_guard lock(rankingMutex);
  return rankingList();
}

void setRanking(std::vector<std::string> uids) {
  std::lock_guard lock(rankingMutex);
  rankingList() = std::move(uids);
}

std::optional<InputDevice> resolve(const std::optional<std::string>& preference) {
  return resolveFrom(inputs(), ranking(), preference);
}

bool isMuted() {
  auto* p = platform();
  if (!p) return false;
  return p->defaultSinkMuted().value_or(false);
}

bool inputMuted(const std::string& uid) {
  auto* p = platform();
  if (!p || uid.empty()) return false;
  // The uid is the source's name, as inputsFrom() assigns it.
  for (const auto& source : p->sources())
    if (source.name == uid) return source.muted;
  return false;
}

bool setMute(bool muted) {
  auto* p = platform();
  return p && p->setDefaultSinkMuted(muted);
}

// The order of the tests matters: the monitor of a USB output is "virtual", not "usb", and a
// virtual source that reports a bus is named by that bus.
std::string transportName(const platform::AudioSourceFacts& source) {
  if (source.isMonitor) return "virtual";
  if (source.bus == "bluetooth") return "bluetooth";
  if (source.bus == "usb") return "usb";
  if (source.formFactor == "internal" || source.bus == "pci") return "built-in";
  if (source.isVirtual) return "virtual";
  return "other";
}

std::vector<InputDevice> inputsFrom(const std::vector<platform::AudioSourceFacts>& sources, uint32_t defaultId) {
  std::vector<InputDevice> list;
  for (const auto& source : sources) {
    // A monitor belongs to its output (the call audio tap records it on purpose): never a microphone.
    if (source.channels <= 0 || source.isMonitor) continue;
    InputDevice device;
    device.id = source.id;
    device.uid = source.name;
    device.name = source.description;
    device.transport = transportName(source);
    // An id of 0 stands for no default, so then no device is marked, not even one whose own id is
    // 0.
    device.isDefault = defaultId != 0 && source.id == defaultId;
    list.push_back(std::move(device));
  }
  return list;
}

std::optional<InputDevice> resolveFrom(const std::vector<InputDevice>& devices, const std::vector<std::string>& ranking,
                                       const std::optional<std::string>& preference) {
  auto byUid = [&](const std::string& uid) -> std::optional<InputDevice> {
    for (const auto& d : devices)
      if (d.uid == uid) return d;
    return std::nullopt;
  };
  // Prefers the first built-in input, then the system default, then whatever is listed first. It
  // gives nothing only for an empty list.
  auto fallback = [&]() -> std::optional<InputDevice> {
    for (const auto& d : devices)
      if (d.transport == "built-in") return d;
    for (const auto& d : devices)
      if (d.isDefault) return d;
    if (!devices.empty()) return devices.front();
    return std::nullopt;
  };

  if (!preference || *preference == "auto") {
    // Entries that are not connected are skipped: with ranking A, B and only B present, B wins
    // even if another device is the system default.
    for (const auto& entry : ranking)
      if (auto d = byUid(entry)) return d;
    return fallback();
  }
  if (*preference == "default") {
    for (const auto& d : devices)
      if (d.isDefault) return d;
    // Unlike the other preferences, "default" has no fallback to another device.
    return std::nullopt;
  }
  if (auto d = byUid(*preference)) return d;
  // A named device that is absent goes straight to the fallback; the ranking is not consulted.
  return fallback();
}

}  // namespace orlin::Devices
