// The Linux implementations of every platform service family, owned for the process's life.
#pragma once

#include "app/platform_services.h"

#include <memory>

namespace orlin {

class LinuxPlatform {
 public:
  LinuxPlatform();
  ~LinuxPlatform();
  PlatformServices services() const { return services_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  PlatformServices services_;
};

}  // namespace orlin
