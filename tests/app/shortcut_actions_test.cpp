// The controller's reactions to shortcuts, in virtual time against fake audio and cues.
#include "host/io.h"
#include "app/shortcut_actions.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/fake_audio.h"

#include <gtest/gtest.h>

using namespace orlin;

namespace {

// Joins a helper on fake devices, engine and player to a hotkey monitor and the actions under
// test. The tests call the actions directly, as if the monitor had seen the keys, and then read
// the events collected in out.
struct Shortcuts : orlin::testing::ControllerFixture {
  orlin::testing::FakeAudioDevices devices = orlin::testing::FakeAudioDevices::twoMicrophones();
  orlin::testing::FakeAudioEngine engine;
  orlin::testing::FakeSoundPlayer player;
  std::unique_ptr<HotkeyMonitor> monitor;
  std::unique_ptr<ShortcutActions> actions;
  // Counts the simulated Return presses, so no real key is sent.
  int returns = 0;

  const ModifierSet fn{"fn"};
  const ModifierSet fnCtrl{"fn", "ctrl"};
  const ModifierSet none{};

  void SetUp() override {
    player.playable = {"/lock.wav"};
    // The fakes are members of the fixture and are handed over as plain pointers, so they must
    // outlive the helper that uses them.
    makeHelper([this](PlatformServices& services) {
      services.audioDevices = &devices;
      services.audioEngine = &engine;
      services.soundPlayer = &player;
    });
    helper->cues.load({{"lock", "/lock.wav"}});
    monitor = std::make_unique<HotkeyMonitor>(loop, nullptr, [] { return true; }, 0);
    std::map<HotkeyAction, Binding> bindings;
    // Push-to-talk is a part of the command combination. Pressing fn and then Control therefore
    // passes through push-to-talk first, which is why the tests below need the rules for
    // converting a recording.
    bindings[HotkeyAction::pushToTalk] = *Binding::init({"fn"});
    bindings[HotkeyAction::command] = *Binding::init({"fn", "ctrl"});
    bindings[HotkeyAction::cancel] = *Binding::init({"escape"});
    bindings[HotkeyAction::handsFree] = *Binding::init({"opt", "space"});
    bindings[HotkeyAction::pressEnter] = *Binding::init({"opt", "return"});
    monitor->setBindings(bindings);
    actions = std::make_unique<ShortcutActions>(*helper, *monitor);
    actions->pressReturn = [this] { ++returns; };
    actions->frontmostAppName = [] { return std::string("Editor"); };
  }
  void TearDown() override {
    // The actions were built on references to the helper and the monitor, so they go first, then
    // the monitor, and the base class cleans up last.
    actions.reset();
    monitor.reset();
    ControllerFixture::TearDown();
  }
};

TEST_F(Shortcuts, HeldPushToTalkStopsOrIsTooShort) {
  actions->modifiersChanged(none, fn);
  auto rec = out.events("recording");
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(rec[0]["source"], "hotkey");
  EXPECT_EQ(rec[0]["mode"], "dictation");
  loop.advance(2.0);
  actions->modifiersChanged(fn, none);
  ASSERT_EQ(out.events("stopped").size(), 1u);
  EXPECT_EQ(out.events("stopped")[0]["source"], "hotkey");

  out.clear();
  actions->modifiersChanged(none, fn);
  // A hold of 0.2 seconds is under the minimum, so the release cancels the recording instead of
  // stopping it; the 2 seconds above were long enough.
  loop.advance(0.2);
  actions->modifiersChanged(fn, none);
  ASSERT_EQ(out.events("cancelled").size(), 1u);
  EXPECT_EQ(out.events("cancelled")[0]["reason"], "too-short");
}

TEST_F(Shortcuts, CommandCombinationWithinOneSecondConverts) {
  actions->modifiersChanged(none, fn);
  // Control joins after half a second, inside the one-second limit, so the running dictation
  // changes its mode and no second recording starts.
  loop.advance(0.5);
  actions->modifiersChanged(fn, fnCtrl);
  auto modes = out.events("mode");
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0]["mode"], "command");
  loop.advance(1.0);
  actions->modifiersChanged(fnCtrl, fn);  // releasing Control ends it
  ASSERT_EQ(out.events("stopped").size(), 1u);
  EXPECT_EQ(out.events("transcript")[0]["mode"], "command");
}

TEST_F(Shortcuts, CommandCombinationTooLateChangesNothing) {
  actions->modifiersChanged(none, fn);
  // At 1.5 seconds the limit has passed, so adding Control is ignored and the recording stays a
  // dictation. Letting go of Control then ends nothing either; only the release of fn does.
  loop.advance(1.5);
  actions->modifiersChanged(fn, fnCtrl);
  EXPECT_TRUE(out.events("mode").empty());
  actions->modifiersChanged(fnCtrl, fn);
  EXPECT_TRUE(out.events("stopped").empty());
  actions->modifiersChanged(fn, none);
  ASSERT_EQ(out.events("stopped").size(), 1u);
  EXPECT_EQ(out.events("transcript")[0]["mode"], "dictation");
}

TEST_F(Shortcuts, WholeCommandCombinationStartsACommandRecording) {
  // Both keys arrive in one change, with no push-to-talk step before them, so the recording is a
  // command from its first event.
  actions->modifiersChanged(none, fnCtrl);
  EXPECT_EQ(out.events("recording").at(0)["mode"], "command");
}

TEST_F(Shortcuts, HandsFreeEndsByPushToTalkPressNotRelease) {
  actions->keyAction(HotkeyAction::handsFree, true, std::nullopt);
  EXPECT_EQ(out.events("recording").at(0)["mode"], "handsFree");
  EXPECT_EQ(player.played.size(), 1u);  // lock
  loop.advance(3);
  // Pressing fn ends the hands-free recording and leaves the key held. The release further down
  // belongs to this press and must not end the recording started in between.
  actions->modifiersChanged(none, fn);
  ASSERT_EQ(out.events("stopped").size(), 1u);
  out.clear();
  actions->keyAction(HotkeyAction::handsFree, true, std::nullopt);
  actions->modifiersChanged(fn, none);  // a release ends nothing
  EXPECT_TRUE(out.events("stopped").empty());
  actions->keyAction(HotkeyAction::handsFree, false, std::nullopt);
  EXPECT_TRUE(out.events("stopped").empty());
  // Hands-free works as a toggle on the press: the first press starts, the release is ignored and
  // the second press stops.
  actions->keyAction(HotkeyAction::handsFree, true, std::nullopt);
  EXPECT_EQ(out.events("stopped").size(), 1u);
}

TEST_F(Shortcuts, HandsFreeLatchesAHeldDictation) {
  actions->modifiersChanged(none, fn);
  // The press turns the held dictation into a hands-free one, so the release of fn two seconds
  // later no longer stops it.
  actions->keyAction(HotkeyAction::handsFree, true, std::nullopt);
  EXPECT_EQ(out.events("mode").at(0)["mode"], "handsFree");
  loop.advance(2);
  actions->modifiersChanged(fn, none);
  EXPECT_TRUE(out.events("stopped").empty());
}

TEST_F(Shortcuts, ForeignKeyCancelsOnlyEarly) {
  actions->modifiersChanged(none, fn);
  // Another key 0.3 seconds into the hold suggests that fn was meant for a different shortcut, so
  // the recording is dropped. After 2 seconds the same key is ignored and the dictation goes on.
  loop.advance(0.3);
  actions->foreignKeyWhileHeld();
  ASSERT_EQ(out.events("cancelled").size(), 1u);
  EXPECT_EQ(out.events("cancelled")[0]["reason"], "shortcut");
  out.clear();
  // Releasing fn first makes the next change a fresh press that starts a new recording.
  actions->modifiersChanged(fn, none);
  actions->modifiersChanged(none, fn);
  loop.advance(2.0);
  actions->foreignKeyWhileHeld();
  EXPECT_TRUE(out.events("cancelled").empty());
}

TEST_F(Shortcuts, CancelDismissesWhenIdleAndCancelsWhileRecording) {
  // With nothing recording, the key is passed on as a single dismiss event and no cancelled event
  // is sent.
  actions->keyAction(HotkeyAction::cancel, true, std::nullopt);
  EXPECT_EQ(names(), std::vector<std::string>{"hotkey"});
  EXPECT_EQ(out.events("hotkey")[0]["action"], "dismiss");
  out.clear();
  actions->modifiersChanged(none, fn);
  actions->keyAction(HotkeyAction::cancel, true, std::nullopt);
  EXPECT_EQ(out.events("cancelled").at(0)["reason"], "escape");
}

TEST_F(Shortcuts, PressEnterOnlyWhenIdle) {
  actions->keyAction(HotkeyAction::pressEnter, true, std::nullopt);
  // The loop runs before each count so that a press put off to it has happened. The second count
  // would otherwise stay at 1 even if a press were still waiting.
  loop.runUntilIdle();
  EXPECT_EQ(returns, 1);
  actions->modifiersChanged(none, fn);
  actions->keyAction(HotkeyAction::pressEnter, true, std::nullopt);
  loop.runUntilIdle();
  EXPECT_EQ(returns, 1);
}

TEST_F(Shortcuts, ReportedActionsCustomAndTaps) {
  actions->keyAction(HotkeyAction::pasteLast, true, std::nullopt);
  // Only the press is reported, so these four calls give three events.
  actions->keyAction(HotkeyAction::pasteLast, false, std::nullopt);
  actions->custom("notes");
  actions->fnTripleTap();
  auto hotkeys = out.events("hotkey");
  ASSERT_EQ(hotkeys.size(), 3u);
  EXPECT_EQ(hotkeys[0]["action"], "pasteLast");
  // The time is copied from the event itself because its value is not under test. Comparing the
  // whole object also proves that no other field is present.
  EXPECT_EQ(hotkeys[1], (Json{{"event", "hotkey"}, {"action", "custom"}, {"id", "notes"}, {"t", hotkeys[1]["t"]}}));
  EXPECT_EQ(hotkeys[2]["action"], "tripleTap");
  out.clear();
  actions->fnDoubleTap();
  EXPECT_EQ(out.events("recording").at(0)["source"], "double-tap");
  EXPECT_EQ(out.events("recording").at(0)["mode"], "handsFree");
  // A hands-free recording is now running, and during a recording neither custom shortcuts nor the
  // triple tap are reported.
  actions->custom("notes");
  actions->fnTripleTap();
  EXPECT_TRUE(out.events("hotkey").empty());
}

TEST_F(Shortcuts, ShortcutRecordingReportsModifiersAndStartsNothing) {
  // While the user is choosing a new shortcut, held modifiers are reported so they can be shown,
  // but no action may run. The hands-free press below therefore leaves no event.
  helper->settings.shortcutRecording = true;
  actions->modifiersChanged(none, fnCtrl);
  actions->keyAction(HotkeyAction::handsFree, true, std::nullopt);
  EXPECT_EQ(names(), std::vector<std::string>{"shortcutKeys"});
  auto keys = out.events("shortcutKeys")[0];
  // The list comes out as ctrl, fn although the set was written the other way round, so its order
  // does not follow the order given.
  EXPECT_EQ(keys["mods"], Json::array({"ctrl", "fn"}));
  EXPECT_TRUE(keys["key"].is_null());
}

TEST_F(Shortcuts, TypingReminderAtOneHundredAndFortyKeystrokes) {
  // The 139 keystrokes take 139 times 0.3, or 41.7 seconds, so all of them are still inside the
  // window when the 140th arrives and sets off the reminder.
  for (int i = 0; i < 139; ++i) {
    actions->typed();
    loop.advance(0.3);
  }
  EXPECT_TRUE(out.events("typingReminder").empty());
  actions->typed();
  ASSERT_EQ(out.events("typingReminder").size(), 1u);
  EXPECT_EQ(out.events("typingReminder")[0]["app"], "Editor");
  out.clear();
  // Old keystrokes drop out of the 45-second window, and keystrokes while recording do not count.
  for (int i = 0; i < 139; ++i) actions->typed();
  // If the 139 keystrokes before the wait still counted, the next one would be the 140th.
  loop.advance(45);
  actions->typed();
  EXPECT_TRUE(out.events("typingReminder").empty());
  actions->modifiersChanged(none, fn);
  for (int i = 0; i < 200; ++i) actions->typed();
  EXPECT_TRUE(out.events("typingReminder").empty());
}

TEST_F(Shortcuts, SimulateCommand) {
  helper->addCommand("simulate", [this](const Json& m) { actions->simulate(m); });
  // The before and now lists stand for the held modifiers on either side of a change, so this is a
  // press of fn. The reply describes the state after the change.
  helper->handle({{"cmd", "simulate"}, {"before", Json::array()}, {"now", Json::array({"fn"})}, {"rid", 1}});
  auto reply = out.replies(1);
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_EQ(reply[0]["recording"], true);
  EXPECT_EQ(reply[0]["mode"], "dictation");
  helper->handle({{"cmd", "simulate"}, {"action", "handsFree"}, {"rid", 2}});
  EXPECT_EQ(out.replies(2)[0]["mode"], "handsFree");
  // An unknown action must not keep the command from being answered.
  helper->handle({{"cmd", "simulate"}, {"action", "bogus"}, {"before", Json::array({"fn"})}, {"now", Json::array()}, {"rid", 3}});
  EXPECT_EQ(out.replies(3)[0]["recording"], true);  // a hands-free recording ignores the release
}

}  // namespace
