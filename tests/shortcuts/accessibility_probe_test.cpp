// The accessibility probe asks the session bus without starting the accessibility bus: a
// question has no side effects.
#include "platform/linux/linux_permission_probes.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>
// X headers after gtest: their macros (None, Bool) clash with gtest's names.
#include "tests/desktop/x11_test_support.h"

namespace orlin::testing {
namespace {

TEST(X11Probes, TheAccessibilityProbeStartsNoService) {
  XServer x({.windowManager = false, .sessionBus = true});
  ASSERT_TRUE(x.ok()) << x.error();
  x.exportToThisProcess();
  auto hasOwner = [&] {
    return runOutput({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"},
                     x.env());
  };
  auto before = hasOwner();
  ASSERT_TRUE(before);
  ASSERT_NE(before->find("boolean false"), std::string::npos) << *before;
  platform::LinuxPermissionProbes probes;
  EXPECT_FALSE(probes.accessibility());
  auto after = hasOwner();
  ASSERT_TRUE(after);
  EXPECT_NE(after->find("boolean false"), std::string::npos) << *after;
}

}  // namespace
}  // namespace orlin::testing
