#include "app/linux_platform.h"

#include "platform/linux/linux_permission_probes.h"
#include "platform/linux/linux_system_info.h"

namespace orlin {

struct LinuxPlatform::Impl {
  platform::LinuxSystemInfo systemInfo;
  platform::LinuxPermissionProbes permissionProbes;
  platform::LinuxSettingsOpener settingsOpener;
};

LinuxPlatform::LinuxPlatform() : impl_(std::make_unique<Impl>()) {
  services_.systemInfo = &impl_->systemInfo;
  services_.permissionProbes = &impl_->permissionProbes;
  services_.settingsOpener = &impl_->settingsOpener;
}

LinuxPlatform::~LinuxPlatform() = default;

}  // namespace orlin
