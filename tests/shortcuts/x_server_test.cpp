// The private X desktop fixture itself: a display with a window manager, a session bus, and
// clean-up by pid.
#include "tests/support/x_server.h"

#include <gtest/gtest.h>
// Xlib after gtest: its macros (None, Bool) clash with gtest's names.
#include <X11/Xlib.h>

#include <csignal>

namespace orlin::testing {
namespace {

TEST(XServerTest, StartsADisplayWithAWindowManagerAndStopsIt) {
  std::string display;
  {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    display = x.display();
    EXPECT_EQ(x.env().at("DISPLAY"), display);
    EXPECT_EQ(x.env().count("DBUS_SESSION_BUS_ADDRESS"), 0u);
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    XCloseDisplay(d);
    // Another client of the same desktop can run.
    EXPECT_EQ(ChildProcess::run({"xdotool", "getactivewindow"}, {.env = x.env(), .quiet = true}, 20) == 127, false);
  }
  Display* gone = XOpenDisplay(display.c_str());
  EXPECT_EQ(gone, nullptr);
  if (gone) XCloseDisplay(gone);
}

TEST(XServerTest, SessionBusAnswers) {
  XServer x({.windowManager = false, .sessionBus = true});
  ASSERT_TRUE(x.ok()) << x.error();
  ASSERT_FALSE(x.sessionBusAddress().empty());
  EXPECT_EQ(x.env().at("DBUS_SESSION_BUS_ADDRESS"), x.sessionBusAddress());
  const int status = ChildProcess::run(
      {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
       "org.freedesktop.DBus.ListNames"},
      {.env = x.env(), .quiet = true}, 20);
  EXPECT_EQ(status, 0);
}

TEST(XServerTest, TwoDesktopsGetDifferentDisplays) {
  XServer a({.windowManager = false});
  XServer b({.windowManager = false});
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a.display(), b.display());
}

}  // namespace
}  // namespace orlin::testing
