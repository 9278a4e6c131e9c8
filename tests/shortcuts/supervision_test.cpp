// The controller's supervision of the shortcut listener and the permission check cycle, and the
// shortcut steps of "configure", "recordShortcut" and "simulateFnTaps", in virtual time.
#include "host/io.h"
#include "tests/shortcuts/fake_event_tap.h"
#include "tests/support/controller_fixture.h"

#include <gtest/gtest.h>

namespace orlin::testing {
namespace {

struct SupervisionTest : ControllerFixture {
  FakeEventTap tap;
  bool throughTriggerSocket = false;  // what the platform says of the shortcuts' way in
  std::vector<double> startTimes;  // seconds since boot of every start attempt
  TimePoint bootedAt;

  void SetUp() override {
    makeHelper([this](PlatformServices& services) {
      services.eventTap = &tap;
      services.shortcutsThroughTriggerSocket = [this] { return throughTriggerSocket; };
    });
    helper->runInBackground = [](std::function<void()> job) { job(); };
  }
  void boot() {
    bootedAt = loop.now();
    helper->boot();
    loop.runUntilIdle();
  }
  Json request(Json command, const Json& rid) { return handle(std::move(command), rid); }
  // Runs the loop for `s` seconds, noting the time of every start attempt.
  void run(double s) {
    const int before = tap.starts;
    int seen = before;
    const TimePoint end = loop.now() + seconds(s);
    while (loop.now() < end) {
      loop.advance(0.05);
      if (tap.starts != seen) {
        seen = tap.starts;
        startTimes.push_back(toSeconds(loop.now() - bootedAt));
      }
    }
  }
  std::vector<Json> hotkeysEvents() { return out.events("hotkeys"); }
};

TEST_F(SupervisionTest, FirstCheckStartsTheListenerWhenConfigureHasNot) {
  boot();
  EXPECT_EQ(tap.starts, 0);
  run(1.45);
  EXPECT_EQ(tap.starts, 0);
  run(0.1);
  EXPECT_EQ(tap.starts, 1);
  ASSERT_EQ(hotkeysEvents().size(), 1u);
  EXPECT_EQ(hotkeysEvents()[0]["running"], true);
  EXPECT_EQ(hotkeysEvents()[0]["listenOnly"], false);
  EXPECT_FALSE(hotkeysEvents()[0].contains("source"));
}

TEST_F(SupervisionTest, ShortcutsThroughTheTriggerSocketAreNamedAsTheSourceOnceTheyRun) {
  throughTriggerSocket = true;
  tap.startSucceeds = false;  // the socket cannot be made at first
  boot();
  const Json reply = request({{"cmd", "configure"}, {"hotkeys", {{"pushToTalk", {"ctrl", "opt"}}}}}, "c");
  EXPECT_EQ(reply["hotkeysRunning"], false);
  ASSERT_EQ(hotkeysEvents().size(), 1u);
  EXPECT_FALSE(hotkeysEvents()[0].contains("source"));
  tap.startSucceeds = true;
  run(2);  // the next attempt
  ASSERT_EQ(hotkeysEvents().size(), 2u);
  EXPECT_EQ(hotkeysEvents()[1]["running"], true);
  EXPECT_EQ(hotkeysEvents()[1]["source"], "trigger-socket");
}

TEST_F(SupervisionTest, RepeatedFailuresBackOffAndReportOnce) {
  tap.startSucceeds = false;
  boot();
  run(140);
  ASSERT_EQ(hotkeysEvents().size(), 1u);
  EXPECT_EQ(hotkeysEvents()[0]["running"], false);
  // Checks run every 1.5 s while the listener is wanted but stopped; a retry happens at the
  // first check at or after its due time.
  const std::vector<double> expected = {1.5, 3.0, 6.0, 12.0, 24.0, 48.0, 78.0, 108.0, 138.0};
  ASSERT_GE(startTimes.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(startTimes[i], expected[i], 0.06) << "attempt " << i;
  std::vector<double> gaps;
  for (size_t i = 1; i < expected.size(); ++i) gaps.push_back(startTimes[i] - startTimes[i - 1]);
  EXPECT_NEAR(gaps[0], 1.5, 0.06);
  EXPECT_NEAR(gaps[4], 24, 0.06);
  EXPECT_NEAR(gaps[5], 30, 0.06);
}

TEST_F(SupervisionTest, RecoveryIsReportedOnceAndResetsTheBackOff) {
  tap.startSucceeds = false;
  boot();
  run(7);  // attempts at 1.5, 3, 6
  EXPECT_DOUBLE_EQ(helper->tapBackoff, 12);
  tap.startSucceeds = true;
  run(7);  // the attempt at 12 succeeds
  ASSERT_EQ(hotkeysEvents().size(), 2u);
  EXPECT_EQ(hotkeysEvents()[1]["running"], true);
  EXPECT_DOUBLE_EQ(helper->tapBackoff, 1.5);
  EXPECT_EQ(helper->nextTapAttempt, TimePoint::min());
}

TEST_F(SupervisionTest, AccessibilityChangeRestartsAtOnce) {
  tap.startSucceeds = false;
  boot();
  run(3.1);  // attempts at 1.5 and 3; the next is due at 6
  const int attempts = tap.starts;
  probes.accessibilityTrusted = false;
  run(1.5);  // the check at 4.5 sees the change
  EXPECT_EQ(out.events("permissions").size(), 1u);
  EXPECT_EQ(out.events("permissions")[0]["accessibility"], false);
  EXPECT_EQ(out.events("permissions")[0].count("permissions"), 0u);  // the keys at the top level
  EXPECT_EQ(tap.starts, attempts + 1);
  run(1.5);  // no change: no event
  EXPECT_EQ(out.events("permissions").size(), 1u);
}

TEST_F(SupervisionTest, ChecksSlowDownOnceEverythingIsGrantedAndRunning) {
  boot();
  run(1.6);
  EXPECT_TRUE(helper->hotkeys.isRunning());
  const int before = tap.starts;
  tap.running = false;  // ends after the slow check was armed: seen at that check, 10 s on
  run(9);
  EXPECT_EQ(tap.starts, before);
}

// A listener whose desktop went away ends on its own: "status" says so at once, and the next
// permission check reports it (once) and retries with the back-off until a desktop answers.
TEST_F(SupervisionTest, AListenerThatEndedOnItsOwnIsReportedAndRestarted) {
  boot();
  run(1.6);  // started by the check at 1.5; the next check comes at 11.5
  ASSERT_TRUE(helper->hotkeys.isRunning());
  const int before = tap.starts;
  tap.running = false;
  tap.startSucceeds = false;
  EXPECT_FALSE(helper->hotkeys.isRunning());
  EXPECT_EQ(request({{"cmd", "status"}}, "s")["hotkeysRunning"], false);
  run(10.5);  // the check at 11.5 retries and fails
  EXPECT_EQ(tap.starts, before + 1);
  ASSERT_EQ(hotkeysEvents().size(), 2u);
  EXPECT_EQ(hotkeysEvents()[1]["running"], false);
  tap.startSucceeds = true;
  run(3);  // the retry due at 13 finds the desktop again
  EXPECT_EQ(tap.starts, before + 2);
  ASSERT_EQ(hotkeysEvents().size(), 3u);
  EXPECT_EQ(hotkeysEvents()[2]["running"], true);
  EXPECT_TRUE(helper->hotkeys.isRunning());
}

// The desktop taking the shortcuts without keys is told with the state; a state and notice the
// host already has are not repeated, and a later start that changes nothing repeats nothing.
TEST_F(SupervisionTest, AssignKeysIsReportedOnceForAState) {
  boot();
  request({{"cmd", "configure"}, {"hotkeys", {{"pushToTalk", {"ctrl", "opt"}}}}}, "c");
  ASSERT_EQ(hotkeysEvents().size(), 1u);
  ASSERT_TRUE(tap.callbacks.onUnassigned);
  for (int i = 0; i < 2; ++i) {
    tap.callbacks.onUnassigned("Settings > Shortcuts");
    loop.runUntilIdle();
  }
  ASSERT_EQ(hotkeysEvents().size(), 2u);
  EXPECT_EQ(hotkeysEvents()[1]["assignKeys"], "Settings > Shortcuts");
  EXPECT_EQ(hotkeysEvents()[1]["running"], true);
  tap.callbacks.onUnassigned("Other > Place");  // a new place is news
  loop.runUntilIdle();
  ASSERT_EQ(hotkeysEvents().size(), 3u);
  helper->startHotkeys();  // the same state again
  EXPECT_EQ(hotkeysEvents().size(), 3u);
}

TEST_F(SupervisionTest, TapDisabledIsLoggedAndReported) {
  boot();
  helper->onTapRestarted("timeout");
  ASSERT_EQ(out.events("tapDisabled").size(), 1u);
  EXPECT_EQ(out.events("tapDisabled")[0]["reason"], "timeout");
  auto logs = out.logLines();
  ASSERT_FALSE(logs.empty());
  EXPECT_NE(logs.back().find("[orlin-helper] macOS turned the shortcut listener off (timeout); it is back on"),
            std::string::npos)
      << logs.back();
}

TEST_F(SupervisionTest, ConfigureBuildsTheTablesAndStartsTheListener) {
  boot();
  Json reply = request({{"cmd", "configure"},
                        {"hotkeys", {{"pushToTalk", {"fn"}}, {"handsFree", {"ctrl", "space"}}, {"nonsense", {"a"}},
                                     {"cancel", {"escape", 3}}, {"dismiss", {"hyper"}}}},
                        {"alternates", {{"handsFree", {{"opt", "space"}, {"ctrl"}, {"mouse4"}}},
                                        {"copyLast", {{"c"}, 5}},
                                        {"nonsense", {{"a"}}}}},
                        {"custom", {{"notes", {"cmd", "opt", "n"}}, {"mod", {"ctrl", "opt"}}, {"mouse", {"mouse5"}}}},
                        {"doubleTapHandsFree", true}},
                       1);
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["hotkeysRunning"], true);
  EXPECT_EQ(reply["listenOnly"], false);
  const auto& m = helper->hotkeys;
  EXPECT_EQ(m.bindings().size(), 2u);
  EXPECT_TRUE(m.bindings().count(HotkeyAction::pushToTalk));
  EXPECT_TRUE(m.bindings().count(HotkeyAction::handsFree));
  ASSERT_EQ(m.alternates().size(), 2u);  // the modifier-only one is dropped, copyLast skipped whole
  EXPECT_EQ(m.alternates()[0].second, *Binding::init({"opt", "space"}));
  EXPECT_EQ(m.alternates()[1].second, *Binding::init({"mouse4"}));
  EXPECT_EQ(m.custom().size(), 1u);
  EXPECT_TRUE(m.doubleTapHandsFree);
  EXPECT_FALSE(m.tripleTapNotes);
  EXPECT_EQ(hotkeysEvents().size(), 1u);

  Json status = request({{"cmd", "status"}}, 2);
  EXPECT_EQ(status["hotkeysRunning"], true);
  EXPECT_EQ(status["customShortcuts"], Json::array({"notes"}));

  // Configured again while running: no restart, no event; the tables are replaced whole.
  request({{"cmd", "configure"}}, 3);
  EXPECT_EQ(tap.starts, 1);
  EXPECT_EQ(hotkeysEvents().size(), 1u);
  EXPECT_TRUE(m.bindings().empty());
  EXPECT_TRUE(m.custom().empty());
}

TEST_F(SupervisionTest, ConfigureTurningShortcutsOffReportsEveryTime) {
  boot();
  request({{"cmd", "configure"}}, 1);
  Json reply = request({{"cmd", "configure"}, {"hotkeysEnabled", false}}, 2);
  EXPECT_EQ(reply["hotkeysRunning"], false);
  EXPECT_FALSE(tap.running);
  request({{"cmd", "configure"}, {"hotkeysEnabled", false}}, 3);
  auto events = hotkeysEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1], (Json{{"event", "hotkeys"}, {"running", false}, {"listenOnly", false}, {"t", events[1]["t"]}}));
  EXPECT_EQ(events[2]["running"], false);
  EXPECT_FALSE(helper->hotkeys.enabled());
  // The cycle goes on but makes no attempts.
  const int starts = tap.starts;
  run(20);
  EXPECT_EQ(tap.starts, starts);
  // Turned on again: started, and reported because the last report said stopped.
  request({{"cmd", "configure"}}, 4);
  EXPECT_TRUE(tap.running);
  EXPECT_EQ(hotkeysEvents().size(), 4u);
}

TEST_F(SupervisionTest, ListenOnlyWithoutAccessibility) {
  probes.accessibilityTrusted = false;
  boot();
  Json reply = request({{"cmd", "configure"}}, 1);
  EXPECT_EQ(reply["hotkeysRunning"], true);
  EXPECT_EQ(reply["listenOnly"], true);
  EXPECT_EQ(hotkeysEvents()[0]["listenOnly"], true);
  EXPECT_TRUE(tap.startedListenOnly);
}

TEST_F(SupervisionTest, RecordShortcutTurnsCaptureOnAndOff) {
  boot();
  request({{"cmd", "configure"}}, 1);
  EXPECT_EQ(request({{"cmd", "recordShortcut"}, {"on", true}, {"swallow", false}}, 2)["ok"], true);
  EXPECT_TRUE(helper->settings.shortcutRecording);
  EXPECT_TRUE(helper->hotkeys.captureAll());
  EXPECT_FALSE(helper->hotkeys.captureSwallows());
  request({{"cmd", "recordShortcut"}}, 3);
  EXPECT_FALSE(helper->settings.shortcutRecording);
  EXPECT_FALSE(helper->hotkeys.captureAll());
  EXPECT_TRUE(helper->hotkeys.captureSwallows());
}

TEST_F(SupervisionTest, RecordingFlagFollowsTheRecording) {
  boot();
  helper->recordingChanged(true);
  EXPECT_TRUE(helper->hotkeys.rules()->recording);
  helper->recordingChanged(false);
  EXPECT_FALSE(helper->hotkeys.rules()->recording);
}

TEST_F(SupervisionTest, ShutdownStopsTheListener) {
  boot();
  request({{"cmd", "configure"}}, 1);
  helper->shutdown();
  EXPECT_FALSE(helper->hotkeys.isRunning());
  EXPECT_FALSE(tap.running);
}

struct FnTapsCase {
  const char* name;
  Json command;
  Json fired;
  int replyAfterMs;
};

TEST_F(SupervisionTest, SimulateFnTaps) {
  boot();
  const std::vector<FnTapsCase> cases = {
      {"double", {{"taps", {{{"downMs", 0}, {"upMs", 80}}, {{"downMs", 100}, {"upMs", 180}}}}, {"doubleTap", true}},
       {{{"tap", "double"}, {"atMs", 180}}}, 180 + 650},
      {"double with default ups", {{"taps", {{{"downMs", 0}}, {{"downMs", 100}}}}, {"doubleTap", true}},
       {{{"tap", "double"}, {"atMs", 180}}}, 180 + 650},
      {"flag off", {{"taps", {{{"downMs", 0}}, {{"downMs", 100}}}}}, Json::array(), 180 + 650},
      {"triple",
       {{"taps", {{{"downMs", 0}}, {{"downMs", 100}}, {{"downMs", 200}}}}, {"doubleTap", true}, {"tripleTap", true}},
       {{{"tap", "triple"}, {"atMs", 280}}}, 280 + 650},
      {"delayed double", {{"taps", {{{"downMs", 0}}, {{"downMs", 100}}}}, {"doubleTap", true}, {"tripleTap", true}},
       {{{"tap", "double"}, {"atMs", 580}}}, 180 + 650},
      {"empty", {{"taps", Json::array()}}, Json::array(), 650},
      {"not a list", {{"taps", "x"}, {"doubleTap", true}}, Json::array(), 650},
      {"a non-object", {{"taps", {{{"downMs", 0}}, 5}}, {"doubleTap", true}}, Json::array(), 650},
      {"negative down, default up", {{"taps", {{{"downMs", -5}, {"upMs", "x"}}}}}, Json::array(), 725},
      {"absurd times", {{"taps", {{{"downMs", 1e300}, {"upMs", -1e300}}}}}, Json::array(), 650},
  };
  int rid = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    helper->hotkeys.doubleTapHandsFree = false;
    helper->hotkeys.tripleTapNotes = false;
    int realDoubles = 0;
    helper->hotkeys.onFnDoubleTap = [&] { ++realDoubles; };
    Json command = c.command;
    command["cmd"] = "simulateFnTaps";
    command["rid"] = ++rid;
    helper->handle(command);
    loop.runUntilIdle();
    loop.advance(c.replyAfterMs / 1000.0 - 0.01);
    EXPECT_TRUE(out.replies(rid).empty());
    loop.advance(0.02);
    auto replies = out.replies(rid);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["fired"], c.fired);
    // Afterwards the real callbacks and flags are back.
    EXPECT_FALSE(helper->hotkeys.doubleTapHandsFree);
    EXPECT_FALSE(helper->hotkeys.tripleTapNotes);
    helper->hotkeys.onFnDoubleTap();
    EXPECT_EQ(realDoubles, 1);
  }
}

// Two scripts that overlap: both see the taps made while they run, and the real callbacks and
// flags come back once, after the last, not the first script's stand-ins.
TEST_F(SupervisionTest, OverlappingFnTapScriptsPutTheRealCallbacksBack) {
  boot();
  int realDoubles = 0;
  helper->hotkeys.onFnDoubleTap = [&] { ++realDoubles; };
  helper->hotkeys.doubleTapHandsFree = false;
  const Json taps = {{{"downMs", 0}}, {{"downMs", 100}}};
  helper->handle({{"cmd", "simulateFnTaps"}, {"taps", taps}, {"doubleTap", true}, {"rid", 1}});
  loop.advance(0.3);
  helper->handle({{"cmd", "simulateFnTaps"}, {"taps", taps}, {"rid", 2}});
  loop.advance(0.6);  // the first script ends while the second runs
  ASSERT_EQ(out.replies(1).size(), 1u);
  EXPECT_EQ(out.replies(1)[0]["fired"].size(), 2u);  // its own double tap and the second script's
  EXPECT_TRUE(out.replies(2).empty());
  loop.advance(0.5);
  ASSERT_EQ(out.replies(2).size(), 1u);
  EXPECT_EQ(out.replies(2)[0]["fired"].size(), 1u);  // its own double tap, at 0.48 s
  EXPECT_FALSE(helper->hotkeys.doubleTapHandsFree);
  helper->hotkeys.onFnDoubleTap();
  EXPECT_EQ(realDoubles, 1);
}

}  // namespace
}  // namespace orlin::testing
