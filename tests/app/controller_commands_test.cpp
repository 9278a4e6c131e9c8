/*
 * Runs commands through the helper inside the test process, with the fixture's probes, pane
 * opener, output and loop around it, and checks replies, events and exit statuses. Most tests use
 * handle(), which returns the reply; those about late or absent replies call the helper directly,
 * move the loop on themselves and then search the output by request id.
 */
#include "host/io.h"
#include "tests/support/controller_fixture.h"

#include <gtest/gtest.h>

using namespace orlin;

namespace {

struct Controller : orlin::testing::ControllerFixture {
  // The helper is made but not booted, so a test can set the probes first and call boot() itself
  // where the start matters.
  void SetUp() override { makeHelper(); }
  Json handle(Json command, const Json& rid) { return handleOnce(std::move(command), rid); }
};

TEST_F(Controller, ReadyIsTheFirstEventWithItsFields) {
  // Set before boot(), because the ready event carries the permissions as they are at that moment.
  probes.microphoneWord = "denied";
  probes.accessibilityTrusted = false;
  probes.inputMonitoringWord = "not-determined";
  helper->boot();
  auto events = out.events();
  ASSERT_FALSE(events.empty());
  const Json& ready = events[0];
  EXPECT_EQ(ready["event"], "ready");
  EXPECT_EQ(ready["version"], "0.1.0");
  EXPECT_EQ(ready["macos"], "Test OS 1.0");
  // Only the type is checked, so the test holds whichever value is reported.
  EXPECT_TRUE(ready["speechAnalyzer"].is_boolean());
  EXPECT_TRUE(ready["localPolish"].is_string());
  EXPECT_EQ(ready["finalTranscription"], "on-device");
  EXPECT_EQ(ready["permissions"],
            (Json{{"microphone", "denied"}, {"accessibility", false}, {"inputMonitoring", "not-determined"}}));
}

TEST_F(Controller, UnknownOrMissingCommandGetsOnlyTheErrorField) {
  // A command that is not a string is treated like a missing one, and names match by exact case,
  // so "Status" is unknown although "status" exists.
  for (const Json& command : {Json{{"cmd", "bogus"}}, Json::object(), Json{{"cmd", 5}}, Json{{"cmd", "Status"}}}) {
    const Json reply = handle(command, "r");
    EXPECT_EQ(reply.size(), 4u) << reply.dump();  // error, event, t, id
    EXPECT_EQ(reply["error"], "unknown command");
    // All these commands use the id "r"; clearing the output keeps one reply from being taken for
    // the next.
    out.clear();
  }
}

TEST_F(Controller, PermissionCommandsAnswerFromTheProbes) {
  probes.microphoneWord = "granted";
  probes.accessibilityTrusted = true;
  EXPECT_EQ(handle({{"cmd", "permissions"}}, 1)["permissions"]["accessibility"], true);
  EXPECT_EQ(handle({{"cmd", "requestAccessibility"}}, 2)["granted"], true);

  // Two microphone requests answer separately, each with its own id and a fresh snapshot.
  helper->handle({{"cmd", "requestMicrophone"}, {"rid", "a"}});
  // The word changes before the loop runs, yet the first request must still answer "granted": each
  // answer belongs to the moment of its own request.
  probes.microphoneWord = "denied";
  helper->handle({{"cmd", "requestMicrophone"}, {"rid", "b"}});
  loop.runUntilIdle();
  ASSERT_EQ(out.replies("a").size(), 1u);
  ASSERT_EQ(out.replies("b").size(), 1u);
  EXPECT_EQ(out.replies("a")[0]["granted"], true);
  EXPECT_EQ(out.replies("b")[0]["granted"], false);
  EXPECT_EQ(out.replies("b")[0]["permissions"]["microphone"], "denied");
}

TEST_F(Controller, OpenSettingsOpensKnownPanesOnly) {
  EXPECT_EQ(handle({{"cmd", "openSettings"}, {"pane", "systemAudio"}}, 1)["ok"], true);
  EXPECT_EQ(handle({{"cmd", "openSettings"}, {"pane", "Microphone"}}, 2)["ok"], true);
  EXPECT_EQ(handle({{"cmd", "openSettings"}}, 3)["ok"], true);
  EXPECT_EQ(handle({{"cmd", "openSettings"}, {"pane", "keyboard"}}, 4)["ok"], true);
  // Four requests were answered with ok but only three panes opened; the second and third requests
  // together account for the single "accessibility". An ok reply therefore does not prove that a
  // pane was opened.
  EXPECT_EQ(opener.opened, (std::vector<std::string>{"systemAudio", "accessibility", "keyboard"}));
}

TEST_F(Controller, ConfigureKeepsLocaleAndShortcutRecordingAndReplies) {
  handle({{"cmd", "configure"}, {"locale", "de-DE"}, {"minHoldMs", 400}}, 1);
  // Set directly on the settings, since it is a running state and not a field of the request;
  // replacing the settings wholesale would lose it.
  helper->settings.shortcutRecording = true;
  // The second request names no locale and gives an unusable hold time, so "de-DE" stays while the
  // hold falls from 0.4 back to the default 0.25, not to the previous value.
  const Json reply = handle({{"cmd", "configure"}, {"minHoldMs", "x"}}, 2);
  EXPECT_EQ(reply["ok"], true);
  EXPECT_TRUE(reply["hotkeysRunning"].is_boolean());
  EXPECT_TRUE(reply["listenOnly"].is_boolean());
  EXPECT_EQ(helper->settings.locale, "de-DE");
  EXPECT_DOUBLE_EQ(helper->settings.minHold, 0.25);
  EXPECT_TRUE(helper->settings.shortcutRecording);
}

TEST_F(Controller, StatusReportsItsFields) {
  const Json reply = handle({{"cmd", "status"}}, "s");
  EXPECT_EQ(reply["recording"], false);
  EXPECT_EQ(reply["mode"], "dictation");
  EXPECT_TRUE(reply["hotkeysRunning"].is_boolean());
  EXPECT_TRUE(reply["listenOnly"].is_boolean());
  EXPECT_TRUE(reply["localPolish"].is_string());
  EXPECT_EQ(reply["finalTranscription"], "on-device");
  EXPECT_EQ(reply["permissions"].size(), 3u);
  EXPECT_TRUE(reply["customShortcuts"].is_array());
}

// Only the request may turn accessibility on; the snapshot and "permissions" only ask.
TEST_F(Controller, OnlyTheAccessibilityRequestActs) {
  probes.accessibilityTrusted = false;
  probes.requestTurnsOn = true;
  helper->boot();
  EXPECT_EQ(handle({{"cmd", "permissions"}}, 1)["permissions"]["accessibility"], false);
  EXPECT_EQ(handle({{"cmd", "status"}}, 2)["permissions"]["accessibility"], false);
  // Still zero after boot, "permissions" and "status", which shows that none of them used the
  // requesting probe.
  EXPECT_EQ(probes.accessibilityRequests, 0);
  EXPECT_EQ(handle({{"cmd", "requestAccessibility"}}, 3)["granted"], true);
  EXPECT_EQ(probes.accessibilityRequests, 1);
  EXPECT_EQ(handle({{"cmd", "permissions"}}, 4)["permissions"]["accessibility"], true);
}

// "quit" waits for the replies still owed to commands taken before it (served meanwhile), at
// most the grace time, and serves nothing that comes after it.
TEST_F(Controller, QuitWaitsForTheRepliesStillOwed) {
  helper->addCommand("slow", [this](const Json& m) {
    // Replies half a second later in loop time, so the reply is still owed when "quit" arrives.
    loop.after(seconds(0.5), [rid = ridOf(m)] { IO::reply(rid, {{"ok", true}}); });
  });
  helper->addCommand("never", [](const Json&) {});
  helper->handle({{"cmd", "slow"}, {"rid", "s"}});
  helper->handle({{"cmd", "quit"}});
  helper->handle({{"cmd", "status"}, {"rid", "late"}});
  EXPECT_TRUE(exits.empty());
  // Moves past the 0.5 seconds of the slow reply; the exit must follow that reply without waiting
  // for the rest of the grace time.
  loop.advance(0.6);
  EXPECT_EQ(out.replies("s").size(), 1u);
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_TRUE(out.replies("late").empty());

  // The first helper has quit and serves nothing more, so the second half needs a new one and an
  // empty list of exits.
  makeHelper();
  exits.clear();
  helper->addCommand("never", [](const Json&) {});
  helper->handle({{"cmd", "never"}, {"rid", "n"}});
  helper->handle({{"cmd", "quit"}});
  // The reply to "never" does not come, so only the grace time can end the wait: no exit 0.1
  // seconds before it is over, and one 0.1 seconds after.
  loop.advance(Helper::kEndGrace - 0.1);
  EXPECT_TRUE(exits.empty());
  loop.advance(0.2);
  EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(Controller, QuitShutsDownFlushesAndExitsWithoutAReply) {
  bool meetingsShutDown = false;
  helper->shutdownMeetings = [&] { meetingsShutDown = true; };
  helper->handle({{"cmd", "quit"}, {"rid", "q"}});
  EXPECT_TRUE(meetingsShutDown);
  // With no reply owed the exit happens within the call, without moving the loop. The id on "quit"
  // itself does not count as an owed reply, or this would wait out the grace time.
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_TRUE(out.replies("q").empty());
}

TEST_F(Controller, SubsystemCommandsAreDispatchedWholeWithTheirRid) {
  Json seen;
  helper->addCommand("calendarList", [&](const Json& m) {
    seen = m;
    IO::reply(ridOf(m), {{"calendars", Json::array()}});
  });
  const Json reply = handle({{"cmd", "calendarList"}, {"extra", 1}}, 9);
  // The extra field shows that the handler receives the message whole and not only the fields
  // known to the dispatcher.
  EXPECT_EQ(seen["extra"], 1);
  EXPECT_TRUE(reply["calendars"].is_array());
}

}  // namespace
