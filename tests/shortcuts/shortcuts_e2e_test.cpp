// The shortcut commands through the built binary: Fn tap simulation, and the listener's state
// with and without a desktop.
#include "tests/support/helper_process.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orlin::testing {
namespace {

// The tap flag travels in the command itself, so no "configure" is needed first, and with DISPLAY
// removed from the environment the taps can only come from the script.
TEST(ShortcutsE2E, SimulatedDoubleTapFiresOnce) {
  HelperProcess helper({}, {"DISPLAY"});
  ASSERT_TRUE(helper.waitForEvent("ready"));
  auto reply = helper.request({{"cmd", "simulateFnTaps"},
                               {"doubleTap", true},
                               {"taps", {{{"downMs", 0}, {"upMs", 60}}, {{"downMs", 100}, {"upMs", 160}}}}},
                              "taps", 20);
  ASSERT_TRUE(reply);
  ASSERT_EQ((*reply)["fired"].size(), 1u) << reply->dump();
  EXPECT_EQ((*reply)["fired"][0]["tap"], "double");
  // Times count from the start of the script. The double tap is complete at the second release,
  // 160 ms, so nothing may fire earlier; there is no upper bound because real timers can run late.
  EXPECT_GE((*reply)["fired"][0]["atMs"].get<int>(), 160);
}

TEST(ShortcutsE2E, EmptyScriptRepliesAfterTheTapWindow) {
  HelperProcess helper({}, {"DISPLAY"});
  ASSERT_TRUE(helper.waitForEvent("ready"));
  // Taken before the request is sent, so the round trip can only lengthen the measured time and
  // never makes the lower bound below fail.
  const auto start = std::chrono::steady_clock::now();
  auto reply = helper.request({{"cmd", "simulateFnTaps"}, {"taps", Json::array()}}, 7, 20);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["fired"], Json::array());
  EXPECT_GE(elapsed, 0.6);  // tapWindow + 0.25 s
}

// "configure" still gets its reply when the listener cannot start; the failure shows as false in
// the reply, in one event and in a later "status".
TEST(ShortcutsE2E, WithoutADisplayTheListenerDoesNotRun) {
  HelperProcess helper({}, {"DISPLAY"});
  ASSERT_TRUE(helper.waitForEvent("ready"));
  auto reply = helper.request({{"cmd", "configure"}}, "c", 20);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["hotkeysRunning"], false);
  // "hotkeys" comes before the reply.
  std::vector<Json> reports;
  // The events passed over while waiting for the reply are kept here, so a report sent after the
  // reply would not be counted.
  for (const auto& e : helper.skipped())
    if (e.value("event", "") == "hotkeys") reports.push_back(e);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["running"], false);
  auto status = helper.request({{"cmd", "status"}}, "s", 20);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["hotkeysRunning"], false);
}

TEST(ShortcutsE2E, OnADesktopTheListenerRuns) {
  XServer x;
  ASSERT_TRUE(x.ok()) << x.error();
  auto env = x.env();
  // Removing the session bus address keeps a bus of the machine running the test from being used,
  // which the listen-only check below relies on.
  HelperProcess helper(env, {"DBUS_SESSION_BUS_ADDRESS"});
  ASSERT_TRUE(helper.waitForEvent("ready"));
  auto reply = helper.request({{"cmd", "configure"}, {"hotkeys", {{"handsFree", {"ctrl", "space"}}}},
                               {"custom", {{"notes", {"cmd", "opt", "n"}}}}},
                              "c", 20);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["hotkeysRunning"], true);
  auto status = helper.request({{"cmd", "status"}}, "s", 20);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["hotkeysRunning"], true);
  // Only the names under "custom" are listed; the handsFree binding does not appear.
  EXPECT_EQ((*status)["customShortcuts"], Json::array({"notes"}));
  // Without an accessibility bus the listener only listens.
  EXPECT_EQ((*status)["listenOnly"], true);
  helper.send({{"cmd", "quit"}});
  EXPECT_EQ(helper.wait(20), 0);
}

// A bare X server (no window manager, resetting itself whenever its last client goes) started
// afresh each time: the helper's first probes must not leave it resetting under the listener.
TEST(ShortcutsE2E, TheListenerStartsOnEveryFreshXServer) {
  // Whether a reset meets the listener's start depends on timing, so one good run proves little.
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    XServer x({.windowManager = false, .resetsWhenIdle = true});
    ASSERT_TRUE(x.ok()) << x.error();
    HelperProcess helper(x.env(), {"DBUS_SESSION_BUS_ADDRESS"});
    auto ready = helper.waitForEvent("ready");
    ASSERT_TRUE(ready);
    // The probes have already reached the server by the time "ready" is sent, so "configure"
    // starts the listener after them.
    EXPECT_EQ((*ready)["permissions"]["inputMonitoring"], "granted");
    auto reply = helper.request({{"cmd", "configure"}}, "c", 20);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["hotkeysRunning"], true);
    helper.send({{"cmd", "quit"}});
    // The helper has exited before the server, declared earlier and so destroyed later, goes away.
    EXPECT_EQ(helper.wait(20), 0);
  }
}

}  // namespace
}  // namespace orlin::testing
