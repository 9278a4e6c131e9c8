// The built helper on a Wayland session whose desktop offers the global shortcuts portal (the
// stand-in portal on a private bus), recording from a private PulseAudio microphone: the
// shortcuts bound with the user's approval once, push-to-talk held through Activated and
// Deactivated, bound again after "configure", and a session the desktop ends started anew.
#include "tests/support/helper_process.h"
#include "tests/support/pulse_server.h"
#include "tests/support/stand_in_portal.h"

#include <gtest/gtest.h>
#include <gio/gio.h>

namespace orlin::testing {
namespace {

using Record = StandInPortal::Record;

bool isConsent(const Record& r) { return r.value("event", "") == "consent"; }

// Whether the stand-in portal has answered `count` requests (sessions and bindings).
bool answered(const StandInPortal& portal, size_t count) {
  auto isResponse = [](const Record& r) { return r.value("event", "") == "response"; };
  return portal.waitFor([&](const Record&) { return portal.count(isResponse) >= count; }, 30);
}

// The preferred trigger of `id` in the last BindShortcuts, once `count` were made.
std::optional<std::string> boundTrigger(const StandInPortal& portal, size_t count, const std::string& id) {
  if (!portal.waitFor([&](const Record&) { return portal.calls("BindShortcuts").size() >= count; }, 30))
    return std::nullopt;
  const auto calls = portal.calls("BindShortcuts");
  for (const auto& s : calls.back()["args"][1])
    if (s[0] == id) return s[1].value("preferred_trigger", "");
  return std::nullopt;
}

TEST(PortalShortcutsE2E, PushToTalkHeldThroughThePortalRecords) {
  TempDir dir;
  StandInPortal portal({.directory = dir.path()});
  ASSERT_TRUE(portal.ok()) << portal.error();
  PulseServer pulse;
  ASSERT_TRUE(pulse.ok()) << pulse.error();
  const std::string wav = dir.path() + "/speech.wav";
  ASSERT_TRUE(PulseServer::makeSpeechWav("please record this sentence", wav));

  auto env = pulse.env();
  env["XDG_SESSION_TYPE"] = "wayland";
  env["DBUS_SESSION_BUS_ADDRESS"] = portal.busAddress();
  env["XDG_RUNTIME_DIR"] = dir.path();
  HelperProcess helper(env, {"DISPLAY", "WAYLAND_DISPLAY"});
  ASSERT_TRUE(helper.waitForEvent("ready", 30));
  auto reply = helper.request({{"cmd", "configure"},
                               {"hotkeys", {{"pushToTalk", {"ctrl", "opt", "space"}}, {"handsFree", {"fn"}}}},
                               {"engine", "none"}},
                              "c", 20);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["hotkeysRunning"], true) << helper.stderrText();
  EXPECT_EQ((*reply)["listenOnly"], true);
  EXPECT_EQ(boundTrigger(portal, 1, "pushToTalk"), "CTRL+ALT+space");
  EXPECT_EQ(boundTrigger(portal, 1, "handsFree"), "");  // Fn alone: the user picks the keys
  ASSERT_TRUE(answered(portal, 2));

  ASSERT_TRUE(pulse.waitForMicrophone());
  ASSERT_TRUE(portal.userDoes("Activate", g_variant_new("(s)", "pushToTalk")));
  auto recording = helper.waitForEvent("recording", 20);
  ASSERT_TRUE(recording) << helper.stderrText();
  EXPECT_EQ((*recording)["source"], "hotkey");
  EXPECT_EQ((*recording)["mode"], "dictation");
  ASSERT_TRUE(pulse.playIntoMicrophone(wav));
  EXPECT_FALSE(helper.waitFor([](const Json& e) { return e.value("event", "") == "stopped"; }, 0.2));
  ASSERT_TRUE(portal.userDoes("Deactivate", g_variant_new("(s)", "pushToTalk")));
  auto stopped = helper.waitForEvent("stopped", 20);
  ASSERT_TRUE(stopped);
  EXPECT_EQ((*stopped)["source"], "hotkey");
  auto transcript = helper.waitForEvent("transcript", 30);
  ASSERT_TRUE(transcript);
  EXPECT_GT((*transcript)["speechMs"].get<int>(), 500);

  // New bindings are bound again in the same session, without asking again.
  helper.request({{"cmd", "configure"}, {"hotkeys", {{"pushToTalk", {"ctrl", "opt", "f8"}}, {"handsFree", {"fn"}}}}},
                 "c2", 20);
  EXPECT_EQ(boundTrigger(portal, 2, "pushToTalk"), "CTRL+ALT+F8");
  EXPECT_EQ(portal.calls("CreateSession").size(), 1u);

  // The desktop ends the session: the supervision opens a new one and binds again.
  ASSERT_TRUE(portal.closeSessions());
  EXPECT_TRUE(portal.waitFor([&](const Record&) { return portal.calls("CreateSession").size() >= 2; }, 30));
  EXPECT_EQ(boundTrigger(portal, 3, "pushToTalk"), "CTRL+ALT+F8");
  ASSERT_TRUE(answered(portal, 5));
  EXPECT_EQ(portal.count(isConsent), 1u);
  auto status = helper.request({{"cmd", "status"}}, "s", 20);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["hotkeysRunning"], true);
  EXPECT_EQ((*status)["listenOnly"], true);
  ASSERT_TRUE(portal.userDoes("Activate", g_variant_new("(s)", "pushToTalk")));
  EXPECT_TRUE(helper.waitForEvent("recording", 20));

  helper.send({{"cmd", "quit"}});
  EXPECT_EQ(helper.wait(20), 0);
}

// `orlin-helper trigger ARGS...` against the helper whose runtime folder is `runtime`: its status.
int runTrigger(const std::vector<std::string>& args, const std::string& runtime) {
  std::vector<std::string> argv{ORLIN_HELPER_BINARY, "trigger"};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess::Options options;
  options.env = {{"XDG_RUNTIME_DIR", runtime}};
  ChildProcess p(argv, options);
  return p.wait(10);
}

// Desktops that offer the portal but let no shortcut reach the helper through it: GNOME 43 with
// the KDE backend installed (no session is made), KDE Plasma 5.27 (the shortcuts are taken
// without keys). The trigger socket takes over; on KDE the user hears where to assign the keys,
// and keys assigned there later reach the helper through the portal too.
TEST(PortalShortcutsE2E, ThePortalThatDeliversNothingFallsBackToTheTriggerSocket) {
  for (const std::string quirk : {"shortcuts-session-fails", "shortcuts-bind-nothing"}) {
    SCOPED_TRACE(quirk);
    TempDir dir;
    StandInPortal portal({.directory = dir.path(), .quirks = {quirk}});
    ASSERT_TRUE(portal.ok()) << portal.error();
    HelperProcess helper({{"XDG_SESSION_TYPE", "wayland"},
                          {"XDG_CURRENT_DESKTOP", "KDE"},
                          {"DBUS_SESSION_BUS_ADDRESS", portal.busAddress()},
                          {"XDG_RUNTIME_DIR", dir.path()},
                          {"PULSE_SERVER", "unix:" + dir.path() + "/no-pulse"}},
                         {"DISPLAY", "WAYLAND_DISPLAY"});
    ASSERT_TRUE(helper.waitForEvent("ready", 30));
    auto reply = helper.request({{"cmd", "configure"}, {"custom", {{"my notes", {"cmd", "opt", "n"}}}}}, "c", 20);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["hotkeysRunning"], true) << helper.stderrText();
    if (quirk == "shortcuts-bind-nothing") {
      auto told = helper.waitFor([](const Json& e) { return e.value("event", "") == "hotkeys" && e.contains("assignKeys"); }, 20);
      ASSERT_TRUE(told) << helper.stderrText();
      EXPECT_EQ((*told)["assignKeys"], "System Settings > Shortcuts > orlin");
      EXPECT_EQ((*told)["running"], true);
      EXPECT_NE(helper.stderrText().find("assign them in System Settings > Shortcuts > orlin"), std::string::npos);
    }
    EXPECT_EQ(runTrigger({"my notes", "press"}, dir.path()), 0) << helper.stderrText();
    auto hotkey = helper.waitForEvent("hotkey", 10);
    ASSERT_TRUE(hotkey);
    EXPECT_EQ((*hotkey)["id"], "my notes");
    EXPECT_EQ(runTrigger({"my notes", "release"}, dir.path()), 0);
    auto status = helper.request({{"cmd", "status"}}, "s", 20);
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["hotkeysRunning"], true);
    if (quirk == "shortcuts-bind-nothing") {
      ASSERT_TRUE(portal.userDoes("ChangeTrigger", g_variant_new("(ss)", "my notes", "Meta+N")));
      ASSERT_TRUE(portal.userDoes("Activate", g_variant_new("(s)", "my notes")));
      EXPECT_TRUE(helper.waitForEvent("hotkey", 10));
    }
    helper.send({{"cmd", "quit"}});
    EXPECT_EQ(helper.wait(20), 0);
  }
}

}  // namespace
}  // namespace orlin::testing
