// A real KDE Plasma session for tests: kwin_wayland with a virtual output and XWayland, run as an
// unprivileged user with a private home, runtime folder and session bus; xdg-desktop-portal with
// only KDE's backend (xdg-desktop-portal-kde, a Qt program on Wayland), kglobalaccel and the AT-SPI
// bus, all started on demand by the session bus.
//
// The installed kwin_wayland carries the file capability cap_sys_resource. Where the bounding set
// of the test lacks it (containers), the kernel refuses to run the binary at all; then a copy
// without the capability, made in the fixture's folder, is run instead. Usage:
//
//   HeadlessKde kde;
//   ASSERT_TRUE(kde.ok()) << kde.error();
//   ChildProcess box = kde.asUser({"kdialog", "--inputbox", "Text"}, HeadlessKde::qtApp());
#pragma once

#include "tests/support/desktop_user_session.h"

namespace orlin::testing {

class HeadlessKde : public DesktopUserSession {
 public:
  HeadlessKde();
  ~HeadlessKde();

  // Options for a native Qt client (QT_QPA_PLATFORM=wayland) started with asUser.
  static ChildProcess::Options qtApp();
  // Whether the installed kwin_wayland could run here unchanged.
  static bool boundingSetHasSysResource();
  // The System Settings pages the desktop opened (systemsettings:// addresses), oldest first.
  std::vector<std::string> openedSettingsPages() const;

 private:
  bool start();
  bool recordSettingsPages();
  ChildProcess kwin_;
};

}  // namespace orlin::testing
