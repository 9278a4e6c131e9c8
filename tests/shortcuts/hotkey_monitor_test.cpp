// The tap callback over event scripts, the published rules and grab sets, start and stop.
#include "shortcuts/grab_set.h"
#include "tests/shortcuts/monitor_fixture.h"
#include "tests/support/captured_output.h"

#include <gtest/gtest.h>

namespace orlin::testing {
namespace {

using Calls = std::vector<std::string>;

class HotkeyMonitorTest : public ::testing::Test, public MonitorFixture {
 protected:
  // Starts the monitor for each test, after the fixture's constructor has set its handlers. The
  // tests that count starts and stops must therefore reckon with one start already made.
  void SetUp() override { ASSERT_TRUE(monitor.start()); }
};

TEST_F(HotkeyMonitorTest, ExactModifierSetsMatch) {
  bind(HotkeyAction::handsFree, {"cmd", "shift", "space"});
  EXPECT_TRUE(send(keyDown(49, kCmd | kShift)));
  // One modifier missing or one too many is no match. The key then counts as a foreign key typed
  // while modifiers are held, which is where the two "foreign" calls come from.
  EXPECT_FALSE(send(keyDown(49, kCmd)));
  EXPECT_FALSE(send(keyDown(49, kCmd | kShift | kOpt)));
  EXPECT_EQ(take(), (Calls{"key:handsFree:down", "foreign", "foreign"}));
}

TEST_F(HotkeyMonitorTest, HandsFreeDownUpAndRepeats) {
  bind(HotkeyAction::handsFree, {"ctrl", "space"});
  EXPECT_TRUE(send(keyDown(49, kCtrl)));
  // Repeats are withheld like the first press, so the front application sees none of the held key,
  // but they are not reported again.
  EXPECT_TRUE(send(keyDown(49, kCtrl, true)));
  EXPECT_TRUE(send(keyDown(49, kCtrl, true)));
  EXPECT_TRUE(send(keyUp(49, kCtrl)));
  EXPECT_EQ(take(), (Calls{"key:handsFree:down", "key:handsFree:up"}));
}

TEST_F(HotkeyMonitorTest, DismissIsPassedOnButItsRepeatsAreNot) {
  bind(HotkeyAction::dismiss, {"escape"});
  // The fixture's onKey returns true for dismiss as well, and the key is passed on all the same:
  // the decision comes from the action, not from the handler's answer.
  EXPECT_FALSE(send(keyDown(53)));
  EXPECT_TRUE(send(keyDown(53, 0, true)));
  EXPECT_FALSE(send(keyUp(53)));
  EXPECT_EQ(take(), (Calls{"key:dismiss:down", "key:dismiss:up"}));
  // Listen-only overrules even the withholding of repeats.
  monitor.setListenOnly(true);
  EXPECT_FALSE(send(keyDown(53, 0, true)));
}

TEST_F(HotkeyMonitorTest, CancelIsWithheldOnlyWhileRecording) {
  bind(HotkeyAction::cancel, {"escape"});
  // The action is reported in both states; recording decides just whether Escape also reaches the
  // front application.
  EXPECT_FALSE(send(keyDown(53)));
  monitor.setRecording(true);
  EXPECT_TRUE(send(keyDown(53)));
  EXPECT_EQ(take(), (Calls{"key:cancel:down", "key:cancel:down"}));
}

TEST_F(HotkeyMonitorTest, CustomShortcutsFireOncePerPress) {
  monitor.setCustom({{"notes", *Binding::init({"cmd", "opt", "n"})}});
  EXPECT_TRUE(send(keyDown(45, kCmd | kOpt)));
  EXPECT_TRUE(send(keyDown(45, kCmd | kOpt, true)));
  EXPECT_TRUE(send(keyUp(45, kCmd | kOpt)));
  EXPECT_EQ(take(), (Calls{"custom:notes"}));
  // Custom shortcuts do not heed the enabled switch: the press is still withheld and reported.
  // Listen-only then lets the key through but keeps the report, hence two more calls.
  monitor.setEnabled(false);
  EXPECT_TRUE(send(keyDown(45, kCmd | kOpt)));
  monitor.setListenOnly(true);
  EXPECT_FALSE(send(keyDown(45, kCmd | kOpt)));
  EXPECT_EQ(take(), (Calls{"custom:notes", "custom:notes"}));
}

TEST_F(HotkeyMonitorTest, CustomShortcutComesBeforeAnActionOnTheSameKeys) {
  bind(HotkeyAction::dismiss, {"cmd", "opt", "n"});
  monitor.setCustom({{"notes", *Binding::init({"cmd", "opt", "n"})}});
  // Being withheld is evidence too, since a dismiss on the same keys would have been passed on.
  EXPECT_TRUE(send(keyDown(45, kCmd | kOpt)));
  EXPECT_EQ(take(), (Calls{"custom:notes"}));
}

TEST_F(HotkeyMonitorTest, TypingAndForeignKeys) {
  struct Case {
    platform::TapEvent event;
    Calls expected;
  };
  // Shift with a letter is both foreign and typed, while Cmd or Ctrl makes it foreign only. Codes
  // 51, 96 and 123 are not typing, and 125 is foreign because Shift is held. A repeat can be
  // foreign but is never typed, and a release is neither.
  const std::vector<Case> cases = {
      {keyDown(0, kShift), {"foreign", "typed"}},
      {keyDown(0, kCmd), {"foreign"}},
      {keyDown(0), {"typed"}},
      {keyDown(0, kCtrl), {"foreign"}},
      {keyDown(51), {}},
      {keyDown(96), {}},
      {keyDown(123), {}},
      {keyDown(125, kShift), {"foreign"}},
      {keyDown(95), {"typed"}},
      {keyDown(0, kShift, true), {"foreign"}},
      {keyDown(0, 0, true), {}},
      {keyUp(0, kShift), {}},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(send(c.event));
    EXPECT_EQ(take(), c.expected) << "code " << c.event.keyCode << " flags " << c.event.flags;
  }
}

TEST_F(HotkeyMonitorTest, FnIsTrackedFromTheFnKeyOnly) {
  // The secondary-Fn flag of ordinary events does not make "fn" held.
  EXPECT_FALSE(send(keyDown(0, kFn)));
  EXPECT_EQ(take(), (Calls{"typed"}));
  EXPECT_FALSE(send(flagsChanged(63, kFn)));
  EXPECT_EQ(monitor.held(), ModifierSet({"fn"}));
  // This event has no flags at all and is still foreign: that Fn is held is state the monitor
  // keeps from the flagsChanged event until the matching release.
  EXPECT_FALSE(send(keyDown(0)));
  EXPECT_EQ(take(), (Calls{"mods:>fn+", "foreign"}));
  EXPECT_FALSE(send(flagsChanged(63, 0)));
  EXPECT_EQ(take(), (Calls{"mods:fn+>"}));
}

TEST_F(HotkeyMonitorTest, ModifierEventsAreNeverWithheld) {
  bind(HotkeyAction::pushToTalk, {"ctrl"});
  EXPECT_FALSE(send(flagsChanged(59, kCtrl)));
  EXPECT_FALSE(send(flagsChanged(59, 0)));
  // A binding of modifiers alone gives no "key:" call here; it shows up as changes of the held
  // set, and whoever listens to those has to act on it.
  EXPECT_EQ(take(), (Calls{"mods:>ctrl+", "mods:ctrl+>"}));
}

TEST_F(HotkeyMonitorTest, MouseButtons) {
  bind(HotkeyAction::pushToTalk, {"mouse4"});
  EXPECT_TRUE(send(mouseDown(3)));
  EXPECT_TRUE(send(mouseUp(3)));
  // With Shift held the button no longer matches, and unlike a key it is not reported as foreign
  // either.
  EXPECT_FALSE(send(mouseDown(3, kShift)));
  EXPECT_FALSE(send(mouseDown(4)));
  EXPECT_EQ(take(), (Calls{"key:pushToTalk:down", "key:pushToTalk:up"}));
}

TEST_F(HotkeyMonitorTest, SyntheticEventsAreIgnored) {
  bind(HotkeyAction::pasteLast, {"cmd", "v"});
  auto e = keyDown(9, kCmd);
  // Without this mark the event would match the binding above and be withheld.
  e.synthetic = true;
  EXPECT_FALSE(send(e));
  EXPECT_TRUE(take().empty());
}

TEST_F(HotkeyMonitorTest, CaptureModeReportsEveryCombination) {
  CapturedOutput out;
  bind(HotkeyAction::handsFree, {"cmd", "k"});
  // Capture works on keys meant for the host application, so that application has to be in front
  // first.
  monitor.applicationActivated(kAppPid);
  monitor.setCaptureAll(true);
  // Of six events three are reported. The repeat and the release of Cmd+K are withheld silently,
  // and so is code 82, which has no name to report. Cmd+Tab is reported but passed on.
  EXPECT_TRUE(send(keyDown(40, kCmd)));
  EXPECT_TRUE(send(keyDown(40, kCmd, true)));
  EXPECT_TRUE(send(keyUp(40, kCmd)));
  EXPECT_FALSE(send(keyDown(48, kCmd)));
  EXPECT_TRUE(send(keyDown(82)));
  EXPECT_TRUE(send(mouseDown(3, kOpt)));
  EXPECT_TRUE(take().empty());  // nothing is matched in capture mode
  auto events = out.events("shortcutKeys");
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["mods"], Json::array({"cmd"}));
  EXPECT_EQ(events[0]["key"], "k");
  EXPECT_EQ(events[1]["key"], "tab");
  EXPECT_EQ(events[2]["mods"], Json::array({"opt"}));
  EXPECT_EQ(events[2]["key"], "mouse4");
  // With another process in front, capture leaves the keys alone.
  monitor.applicationActivated(7);
  EXPECT_FALSE(send(keyDown(40, kCmd)));
  monitor.applicationActivated(std::nullopt);
  EXPECT_FALSE(monitor.frontIsOrlin());
}

TEST_F(HotkeyMonitorTest, StartAsksForAccessibilityAndStopsFirst) {
  // The one start so far is SetUp's.
  EXPECT_EQ(tap.starts, 1);
  EXPECT_FALSE(monitor.listenOnly());
  trusted = false;
  // Starting a running monitor stops the tap first, which gives one stop and a second start, and
  // asks for trust again, so a permission taken away in the meantime turns it listen-only.
  ASSERT_TRUE(monitor.start());
  EXPECT_EQ(tap.stops, 1);
  EXPECT_EQ(tap.starts, 2);
  EXPECT_TRUE(monitor.listenOnly());
  EXPECT_TRUE(tap.startedListenOnly);
  EXPECT_TRUE(monitor.rules()->listenOnly);
  monitor.stop();
  EXPECT_FALSE(monitor.isRunning());
  tap.startSucceeds = false;
  EXPECT_FALSE(monitor.start());
  EXPECT_FALSE(monitor.isRunning());
}

TEST_F(HotkeyMonitorTest, StopClearsTheHeldSetSilently) {
  send(flagsChanged(59, kCtrl));
  // Drops the report of the Ctrl press, so that the last check sees just what stop() causes.
  take();
  monitor.stop();
  EXPECT_TRUE(monitor.held().empty());
  EXPECT_TRUE(take().empty());
}

TEST_F(HotkeyMonitorTest, RestartsAreReportedOnTheMainThread) {
  tap.callbacks.onRestarted("user-input");
  // Nothing has arrived yet because the tap's callback merely posts; the handler runs when the
  // main loop does.
  EXPECT_TRUE(take().empty());
  loop.runUntilIdle();
  EXPECT_EQ(take(), (Calls{"restarted:user-input"}));
}

TEST_F(HotkeyMonitorTest, ActivationsArePostedAndPublished) {
  // The activation has to reach two places: the monitor's own state and the published rules that
  // the tap callback reads.
  tap.callbacks.onActivated(kAppPid);
  loop.runUntilIdle();
  EXPECT_TRUE(monitor.frontIsOrlin());
  EXPECT_TRUE(monitor.rules()->frontIsOrlin);
}

TEST_F(HotkeyMonitorTest, PublishOrdersPrimaryBindingsBeforeAlternates) {
  bind(HotkeyAction::handsFree, {"ctrl", "space"});
  monitor.setAlternates({{HotkeyAction::dismiss, *Binding::init({"ctrl", "space"})}});
  auto rules = monitor.rules();
  // The order of this list is the priority: both entries have the same keys, the first one
  // matches, and dismiss is never called.
  ASSERT_EQ(rules->bindings.size(), 2u);
  EXPECT_EQ(rules->bindings[0].first, HotkeyAction::handsFree);
  EXPECT_TRUE(send(keyDown(49, kCtrl)));
  EXPECT_EQ(take(), (Calls{"key:handsFree:down"}));
}

TEST_F(HotkeyMonitorTest, GrabsFollowEveryPublish) {
  bind(HotkeyAction::handsFree, {"ctrl", "space"});
  EXPECT_EQ(tap.grabs, deriveGrabs(*monitor.rules()));
  EXPECT_TRUE(tap.grabs.containsKey(49, platform::kModCtrl));
  // No custom shortcuts are set here; those would stay in the grab set even when the monitor is
  // disabled.
  monitor.setEnabled(false);
  EXPECT_TRUE(tap.grabs.empty());
}

TEST(HotkeyMonitorGoneTest, PostedTasksFindTheMonitorGone) {
  // The loop and the tap are declared outside the inner block because they must outlive the
  // monitor: the task is posted while it exists and runs after it is destroyed.
  MainLoop loop(std::make_shared<VirtualClock>());
  FakeEventTap tap;
  int calls = 0;
  {
    HotkeyMonitor monitor(loop, &tap, [] { return true; }, kAppPid);
    monitor.onModifiersChanged = [&](ModifierSet, ModifierSet) { ++calls; };
    ASSERT_TRUE(monitor.start());
    // Uses deliver() directly, as the fixture's send() would run the posted task at once, with the
    // monitor still there.
    tap.deliver(flagsChanged(59, kCtrl));
  }
  loop.runUntilIdle();
  EXPECT_EQ(calls, 0);
}

TEST(HotkeyMonitorNoTapTest, StartFailsWithoutADesktop) {
  MainLoop loop(std::make_shared<VirtualClock>());
  // A null tap stands for a system with no desktop to listen to; the monitor can be built with it
  // but refuses to start.
  HotkeyMonitor monitor(loop, nullptr, [] { return true; }, kAppPid);
  EXPECT_FALSE(monitor.start());
  EXPECT_FALSE(monitor.isRunning());
}

TEST(HotkeyMonitorFrontTest, FrontIsOrlinAtConstruction) {
  MainLoop loop(std::make_shared<VirtualClock>());
  FakeEventTap tap;
  // Must be set before the monitor is built, since its constructor asks which process is in front
  // and no activation event follows.
  tap.frontPid = kAppPid;
  HotkeyMonitor monitor(loop, &tap, [] { return true; }, kAppPid);
  EXPECT_TRUE(monitor.frontIsOrlin());
  EXPECT_EQ(monitor.appPid(), kAppPid);
}

}  // namespace
}  // namespace orlin::testing
