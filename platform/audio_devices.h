// The audio devices of the machine: input sources with their facts, the defaults, the mute
// control of the default output, and notices when the devices change.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orlin::platform {

// The raw facts of one audio source, as the audio system reports them.
struct AudioSourceFacts {
  uint32_t id = 0;          // non-zero while the source exists
  std::string name;         // unique name (the device uid)
  std::string description;  // display name
  std::string bus;          // "usb", "pci", "bluetooth", ... or ""
  std::string formFactor;   // "internal", "headset", ... or ""
  bool isMonitor = false;   // a monitor of an output
  int channels = 0;         // input channels
  bool isVirtual = false;   // no hardware behind it: a remap, loopback, null or filter source
  bool muted = false;       // its mute switch is on: it delivers silence
};

class AudioDevices {
 public:
  virtual ~AudioDevices() = default;
  // Every source in the system's order; empty when they cannot be listed.
  virtual std::vector<AudioSourceFacts> sources() = 0;
  // The id of the default source / sink; 0 when unknown.
  virtual uint32_t defaultSourceId() = 0;
  virtual uint32_t defaultSinkId() = 0;
  // The default output's mute state; none when it has no mute control or cannot be read.
  virtual std::optional<bool> defaultSinkMuted() = 0;
  // True when the default output has a mute control and the change was accepted.
  virtual bool setDefaultSinkMuted(bool muted) = 0;
  // `observer` is called, on any thread, when sources appear, go or change, or when the audio
  // system goes away. Returns a token for removeChangeObserver.
  virtual int addChangeObserver(std::function<void()> observer) = 0;
  virtual void removeChangeObserver(int token) = 0;
};

}  // namespace orlin::platform
