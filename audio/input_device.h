// One audio input device.
#pragma once

#include <cstdint>
#include <string>

namespace orlin {

struct InputDevice {
  uint32_t id = 0;         // valid only while the device is present
  std::string uid;         // the key under which the host and the settings name a device
  std::string name;        // display name
  std::string transport;   // "bluetooth", "built-in", "aggregate", "usb", "virtual" or "other"
  bool isDefault = false;  // the system's default input at the time of listing
  bool operator==(const InputDevice&) const = default;
};

}  // namespace orlin
