// Reading the settings file safely: only a regular file (a symbolic link is followed to one) of
// bounded size is read, without ever blocking on a FIFO or a device.
#pragma once

#include <optional>
#include <string>

namespace orlin::host {

struct SettingsFile {
  static constexpr long long kMaxBytes = 1 << 20;

  enum class State { read, missing, unusable };
  State state = State::missing;
  std::string text;    // when read
  std::string reason;  // when unusable: "is not a regular file", "is larger than 1 MiB", ...
};

SettingsFile readSettingsFile(const std::string& path);

// True when the text holds nothing but white space: a save that was cut short, not settings.
bool blankSettings(const std::string& text);

}  // namespace orlin::host
