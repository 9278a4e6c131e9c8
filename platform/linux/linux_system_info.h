#pragma once

#include "platform/system_info.h"

namespace orlin::platform {

// Reads /etc/os-release and uname.
class LinuxSystemInfo final : public SystemInfo {
 public:
  std::string osDescription() override;
  int parentPid() override;
};

}  // namespace orlin::platform
