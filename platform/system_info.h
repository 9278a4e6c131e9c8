// Facts about the operating system the helper runs on.
#pragma once

#include <string>

namespace orlin::platform {

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // A human-readable name and version of the operating system, e.g. "Debian GNU/Linux 12
  // (bookworm), Linux 6.1.0 x86_64".
  virtual std::string osDescription() = 0;
  // The parent process (the host app) id.
  virtual int parentPid() = 0;
};

}  // namespace orlin::platform
