// The accessibility probe asks the session bus without starting the accessibility bus: a
// question has no side effects. The request, like a prompt, starts it and turns it on.
#include "platform/linux/linux_permission_probes.h"
#include "tests/support/helper_process.h"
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

// Through the built helper, on a desktop whose accessibility bus is activated only on request
// (at-spi2-core's service file on a private session bus).
TEST(X11Probes, TheAccessibilityRequestStartsTheBusAndTurnsItOn) {
  XServer x({.windowManager = false, .sessionBus = true});
  ASSERT_TRUE(x.ok()) << x.error();
  auto busCall = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"dbus-send", "--session", "--print-reply"});
    return runOutput(args, x.env()).value_or("no answer");
  };
  auto busRuns = [&] {
    return busCall({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                    "string:org.a11y.Bus"})
               .find("boolean true") != std::string::npos;
  };
  HelperProcess helper(x.env());
  auto ready = helper.waitForEvent("ready", 20);
  ASSERT_TRUE(ready);
  EXPECT_EQ((*ready)["permissions"]["accessibility"], false);
  auto asked = helper.request({{"cmd", "permissions"}}, "p1", 20);
  ASSERT_TRUE(asked);
  EXPECT_EQ((*asked)["permissions"]["accessibility"], false);
  EXPECT_FALSE(busRuns()) << "a question started the accessibility bus";

  auto granted = helper.request({{"cmd", "requestAccessibility"}}, "r", 20);
  ASSERT_TRUE(granted);
  EXPECT_EQ((*granted)["granted"], true);
  EXPECT_TRUE(busRuns());
  EXPECT_NE(busCall({"--dest=org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Get",
                     "string:org.a11y.Status", "string:IsEnabled"})
                .find("boolean true"),
            std::string::npos);
  auto after = helper.request({{"cmd", "permissions"}}, "p2", 20);
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["permissions"]["accessibility"], true);
  helper.send({{"cmd", "quit"}});
  EXPECT_EQ(helper.wait(20), 0);
}

}  // namespace
}  // namespace orlin::testing
