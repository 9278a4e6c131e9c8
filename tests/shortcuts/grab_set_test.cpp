// The derived grab set withholds exactly what the tap callback withholds, for every event of a
// varied script under varied rules.
#include "shortcuts/grab_set.h"
#include "tests/shortcuts/monitor_fixture.h"
#include "tests/support/captured_output.h"

#include <gtest/gtest.h>

namespace orlin::testing {
namespace {

// The six switches that shape the rules; the test below runs all 64 combinations of them.
struct RulesCase {
  bool recording, enabled, listenOnly, capture, front, captureSwallows;
};

std::string describe(const RulesCase& c) {
  return "recording=" + std::to_string(c.recording) + " enabled=" + std::to_string(c.enabled) +
         " listenOnly=" + std::to_string(c.listenOnly) + " capture=" + std::to_string(c.capture) +
         " front=" + std::to_string(c.front) + " captureSwallows=" + std::to_string(c.captureSwallows);
}

TEST(GrabSetTest, DecisionEqualsMembershipForEveryEvent) {
  CapturedOutput quiet;  // capture mode emits "shortcutKeys"
  std::vector<RulesCase> rulesCases;
  // Bit n sets the n-th field in the order of declaration, so 5 means recording and listenOnly
  // with the rest off. Moving a field changes which case a number stands for.
  for (int bits = 0; bits < 64; ++bits)
    rulesCases.push_back({bool(bits & 1), bool(bits & 2), bool(bits & 4), bool(bits & 8), bool(bits & 16), bool(bits & 32)});

  // Codes with a binding below stand beside codes without one, such as 0, 12 and 123, a code with
  // no name (82) and the unknown code, so both answers of the grab set are put to the test.
  const std::vector<uint16_t> codes = {49, 53, 9, 45, 40, 48, 12, 0, 82, 96, 51, 123, platform::kUnknownKeyCode};
  // No entry has the Fn flag, since Fn is not read from the flags of ordinary events; the loop
  // below holds it with a flagsChanged event instead.
  const std::vector<uint64_t> flagSets = {0, kCtrl, kCmd, kOpt, kShift, kCmd | kOpt, kCmd | kShift, kCtrl | kOpt | kShift};

  for (const auto& rc : rulesCases) {
    SCOPED_TRACE(describe(rc));
    MonitorFixture f;
    // This must come before start(), which asks for trust and settles on listen-only when it is
    // refused.
    f.trusted = !rc.listenOnly;
    ASSERT_TRUE(f.monitor.start());
    f.monitor.setBindings({
        {HotkeyAction::handsFree, *Binding::init({"ctrl", "space"})},
        {HotkeyAction::cancel, *Binding::init({"escape"})},
        {HotkeyAction::pushToTalk, *Binding::init({"opt", "space"})},
        {HotkeyAction::pasteLast, *Binding::init({"cmd", "v"})},
        {HotkeyAction::scratchpad, *Binding::init({"mouse4"})},
        {HotkeyAction::command, *Binding::init({"fn", "k"})},
        {HotkeyAction::dismiss, *Binding::init({"shift", "escape"})},
        {HotkeyAction::copyLast, *Binding::init({"fn"})},
    });
    // This is a list of pairs and not a map: an action may appear twice, and the earlier of two
    // equal bindings decides.
    f.monitor.setAlternates({
        {HotkeyAction::dismiss, *Binding::init({"ctrl", "space"})},      // shadowed by handsFree
        {HotkeyAction::pressEnter, *Binding::init({"escape"})},          // shadowed by cancel
        {HotkeyAction::dismiss, *Binding::init({"opt", "mouse3"})},
        {HotkeyAction::pressEnter, *Binding::init({"cmd", "shift", "mouse5"})},
    });
    f.monitor.setCustom({{"notes", *Binding::init({"cmd", "opt", "n"})}, {"tab", *Binding::init({"cmd", "tab"})}});
    f.monitor.setRecording(rc.recording);
    f.monitor.setEnabled(rc.enabled);
    f.monitor.applicationActivated(rc.front ? std::optional<int>(kAppPid) : std::nullopt);
    f.monitor.setCaptureSwallows(rc.captureSwallows);
    f.monitor.setCaptureAll(rc.capture);
    // Taken once, before any event: the script below changes what is held but not the rules, so
    // this one set must predict all of its decisions.
    const platform::GrabSet grabs = f.tap.grabs;
    ASSERT_EQ(grabs, deriveGrabs(*f.monitor.rules()));
    if (rc.listenOnly) {
      EXPECT_TRUE(grabs.empty());
    }

    for (bool fnHeld : {false, true}) {
      // Fn stays held for the whole inner loop, because the monitor remembers it from this event.
      // In the first pass nothing is held and the release changes nothing.
      f.send(flagsChanged(63, fnHeld ? kFn : 0));
      for (uint64_t flags : flagSets) {
        // Builds the modifier bits as a lookup needs them, from the event's flags plus the
        // remembered Fn.
        const uint8_t mods = ModifierSet::fromFlags(flags, fnHeld).bits();
        for (uint16_t code : codes) {
          // Releases are looked up exactly like presses. Repeats are left out on purpose, as they
          // are the one case where the two sides differ; the next test covers them.
          for (bool down : {true, false}) {
            const bool withheld = f.send(down ? keyDown(code, flags) : keyUp(code, flags));
            EXPECT_EQ(withheld, grabs.containsKey(code, mods))
                << "key " << code << " flags " << flags << " fn " << fnHeld << " down " << down;
          }
        }
        // Buttons 2 to 4 are mouse3 to mouse5, which have bindings; 5 has none.
        for (int64_t button = 2; button <= 5; ++button) {
          for (bool down : {true, false}) {
            const bool withheld = f.send(down ? mouseDown(button, flags) : mouseUp(button, flags));
            EXPECT_EQ(withheld, grabs.containsButton(button, mods))
                << "button " << button << " flags " << flags << " fn " << fnHeld;
          }
        }
      }
    }
  }
}

// A grab set knows keys and modifiers but not repeats. Dismiss is passed on to the front
// application, so Escape is not in the set, while the callback can tell a repeat apart and
// withholds it.
TEST(GrabSetTest, RepeatsOfPassedOnBindingsAreTheOneDifference) {
  MonitorFixture f;
  ASSERT_TRUE(f.monitor.start());
  f.bind(HotkeyAction::dismiss, {"escape"});
  EXPECT_FALSE(f.tap.grabs.containsKey(53, 0));
  EXPECT_TRUE(f.send(keyDown(53, 0, true)));  // the callback would withhold the repeat
}

TEST(GrabSetTest, CaptureWithTheHostInFront) {
  TapRules r;
  r.captureAll = true;
  r.frontIsOrlin = true;
  const auto g = deriveGrabs(r);
  EXPECT_TRUE(g.containsKey(40, platform::kModCmd));
  // Cmd+Tab stays with the system, with Shift too, so the user can still switch applications
  // during capture; Tab with Ctrl is taken like any other key.
  EXPECT_FALSE(g.containsKey(48, platform::kModCmd));
  EXPECT_FALSE(g.containsKey(48, platform::kModCmd | platform::kModShift));
  EXPECT_TRUE(g.containsKey(48, platform::kModCtrl));
  EXPECT_TRUE(g.containsButton(7, platform::kModCmd));
  r.frontIsOrlin = false;
  EXPECT_TRUE(deriveGrabs(r).empty());
}

TEST(GrabSetTest, CancelOnlyWhileRecordingAndNothingWhenDisabledOrListenOnly) {
  TapRules r;
  r.bindings = {{HotkeyAction::cancel, *Binding::init({"escape"})},
                {HotkeyAction::handsFree, *Binding::init({"ctrl", "space"})}};
  EXPECT_FALSE(deriveGrabs(r).containsKey(53, 0));
  r.recording = true;
  EXPECT_TRUE(deriveGrabs(r).containsKey(53, 0));
  // Recording stays on here, so the empty set can be due to this switch alone; it is put back
  // before listenOnly is tried for the same reason.
  r.enabled = false;
  EXPECT_TRUE(deriveGrabs(r).empty());
  r.enabled = true;
  r.listenOnly = true;
  EXPECT_TRUE(deriveGrabs(r).empty());
}

}  // namespace
}  // namespace orlin::testing
