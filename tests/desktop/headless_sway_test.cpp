// The private Wayland desktop fixture itself: sway as an unprivileged user, native clients from
// the test process and as the compositor's user, the clipboard, and clean-up by pid.
#include "tests/support/headless_sway.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orlin::testing {
namespace {

TEST(HeadlessSwayTest, NativeClientsShowWindowsAndShareTheClipboard) {
  std::string socket;
  {
    HeadlessSway sway;
    ASSERT_TRUE(sway.ok()) << sway.error();
    socket = sway.runtimeDir() + "/" + sway.waylandDisplay();
    ASSERT_TRUE(std::filesystem::exists(socket));
    EXPECT_EQ(sway.env().at("XDG_SESSION_TYPE"), "wayland");

    ChildProcess term({"foot", "--app-id=orlin-test-term"}, sway.clientOptions());
    EXPECT_TRUE(sway.waitForWindow("orlin-test-term", 20));

    ASSERT_EQ(ChildProcess::run({"wl-copy", "grüße"}, sway.clientOptions(), 20), 0);
    auto o = sway.clientOptions();
    o.pipeStdout = true;
    ChildProcess paste({"wl-paste", "--no-newline"}, o);
    EXPECT_EQ(paste.readOutput(20), "grüße");
    paste.wait(10);

    // A client started as the compositor's user reaches it too. That user's login shell refuses
    // to run, so the terminal is given a command that stays.
    ChildProcess asUser = sway.asCompositorUser({"foot", "--app-id=orlin-user-term", "sleep", "600"}, {});
    EXPECT_TRUE(sway.waitForWindow("orlin-user-term", 20));
  }
  EXPECT_FALSE(std::filesystem::exists(socket));
}

TEST(HeadlessSwayTest, SessionBusAnswersOnTheDesktop) {
  HeadlessSway sway({.sessionBus = true});
  ASSERT_TRUE(sway.ok()) << sway.error();
  EXPECT_EQ(ChildProcess::run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                               "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"},
                              {.env = sway.env(), .quiet = true}, 20),
            0);
}

}  // namespace
}  // namespace orlin::testing
