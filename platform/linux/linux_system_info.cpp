/*
 * Describes the system in one line, from the os-release name and the kernel's uname fields, and
 * reports the parent's process id.
 */
#include "platform/linux/linux_system_info.h"

#include <fstream>
#include <sys/utsname.h>
#include <unistd.h>

namespace orlin::platform {

namespace {
std::string prettyName() {
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    std::string value = line.substr(12);
    // Only a matching pair of quotes is removed: "My Linux" in double quotes becomes My Linux, and
    // an unquoted value stays whole.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return "Linux";
}
}  // namespace

std::string LinuxSystemInfo::osDescription() {
  std::string text = prettyName();
  struct utsname u{};
  if (uname(&u) == 0) text += std::string(", ") + u.sysname + " " + u.release + " " + u.machine;
  return text;
}

int LinuxSystemInfo::parentPid() { return static_cast<int>(getppid()); }

}  // namespace orlin::platform
