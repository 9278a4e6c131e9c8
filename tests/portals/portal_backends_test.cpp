// The portal backends are made only where the desktop offers them; the keyboard session starts
// with the helper, so the consent question comes at start.
#include "platform/linux/portal/portal_backends.h"
#include "tests/support/stand_in_portal.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orlin::platform {
namespace {

using testing::StandInPortal;
using testing::TempDir;

TEST(PortalBackends, AreMadeWhereThePortalAnswersAndTheKeyboardSessionStartsAtOnce) {
  TempDir dir;
  StandInPortal portal({.directory = dir.path()});
  ASSERT_TRUE(portal.ok()) << portal.error();
  setenv("DBUS_SESSION_BUS_ADDRESS", portal.busAddress().c_str(), 1);
  setenv("XDG_STATE_HOME", (dir.path() + "/state").c_str(), 1);

  auto keys = makePortalKeyPoster();
  ASSERT_NE(keys, nullptr);
  EXPECT_TRUE(portal.waitFor([](auto& r) { return r.value("event", "") == "consent"; }, 20));
  EXPECT_NE(makePortalScreenGrabber(), nullptr);
  EXPECT_NE(makeAtspiWindowList(), nullptr);
  keys.reset();
  EXPECT_TRUE(portal.waitFor([](auto& r) { return r.value("event", "") == "session-closed"; }, 20));
}

TEST(PortalBackends, AreNotMadeWithoutAPortal) {
  TempDir dir;
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.path() + "/missing").c_str(), 1);
  EXPECT_EQ(makePortalKeyPoster(), nullptr);
  EXPECT_EQ(makePortalScreenGrabber(), nullptr);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(makeAtspiWindowList(), nullptr);
}

}  // namespace
}  // namespace orlin::platform
