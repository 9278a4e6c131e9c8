// The Fn tap machine in virtual time.
#include "tests/shortcuts/monitor_fixture.h"

#include <gtest/gtest.h>

namespace orlin::testing {
namespace {

using Calls = std::vector<std::string>;

// Runs a script of (seconds from start, modifier set) on the virtual clock and returns the tap
// calls (double/triple) with their times in milliseconds.
struct FnScript {
  std::vector<std::pair<double, ModifierSet>> steps;
};

// These tests mostly call modifiersChanged directly, so the monitor need not be started and the
// time of each change is exactly the virtual clock's.
class FnTapTest : public ::testing::Test, public MonitorFixture {
 protected:
  // Replaces the fixture's two tap handlers with ones that refer to locals of this call, so no
  // further taps may be fed to the monitor after it returns. The tail keeps the clock going past
  // the last step, so that a double tap waiting for a third tap still gets its time to fire.
  std::vector<std::pair<std::string, int>> run(const std::vector<std::pair<double, ModifierSet>>& steps, double tail = 1.0) {
    const TimePoint start = loop.now();
    std::vector<std::pair<std::string, int>> fired;
    // Adding 0.5 before the cut to int rounds to the nearest millisecond, so 0.28 s reads 280 even
    // if the floating-point difference falls just short.
    auto at = [&] { return int(toSeconds(loop.now() - start) * 1000 + 0.5); };
    monitor.onFnDoubleTap = [&] { fired.push_back({"double", at()}); };
    monitor.onFnTripleTap = [&] { fired.push_back({"triple", at()}); };
    // Every step is scheduled before the clock moves, which makes each time an offset from the
    // start and not from the step before.
    for (const auto& [t, mods] : steps) {
      loop.after(seconds(t), [this, mods = mods] { monitor.modifiersChanged(mods, loop.now()); });
    }
    loop.advance(steps.empty() ? tail : steps.back().first + tail);
    return fired;
  }
  // Turns (press, release) times in seconds into steps: {0, 0.08} becomes "fn" held at 0 and
  // nothing held at 0.08.
  static std::vector<std::pair<double, ModifierSet>> taps(std::vector<std::pair<double, double>> downUp) {
    std::vector<std::pair<double, ModifierSet>> steps;
    for (auto [d, u] : downUp) {
      steps.push_back({d, ModifierSet({"fn"})});
      steps.push_back({u, ModifierSet()});
    }
    return steps;
  }
  using Fired = std::vector<std::pair<std::string, int>>;
};

TEST_F(FnTapTest, DoubleTapFiresAtTheSecondRelease) {
  monitor.doubleTapHandsFree = true;
  EXPECT_EQ(run(taps({{0, 0.08}, {0.2, 0.28}})), (Fired{{"double", 280}}));
}

TEST_F(FnTapTest, DoubleTapWaitsForAThirdWhenTripleTapsAreOn) {
  monitor.doubleTapHandsFree = true;
  monitor.tripleTapNotes = true;
  // The second release at 280 ms starts a wait of 400 ms for a third press; none comes, so the
  // double tap fires at 680.
  EXPECT_EQ(run(taps({{0, 0.08}, {0.2, 0.28}})), (Fired{{"double", 680}}));
}

TEST_F(FnTapTest, ThirdQuickTapFiresTripleAndNoDouble) {
  monitor.doubleTapHandsFree = true;
  monitor.tripleTapNotes = true;
  // The third press at 500 ms falls inside the wait that would end at 680, and so takes the place
  // of the double tap; the triple fires at its release.
  EXPECT_EQ(run(taps({{0, 0.08}, {0.2, 0.28}, {0.5, 0.58}})), (Fired{{"triple", 580}}));
}

TEST_F(FnTapTest, SlowThirdPressEndsTheRunSilently) {
  monitor.doubleTapHandsFree = true;
  monitor.tripleTapNotes = true;
  // The press at 500 ms cancels the waiting double tap, but it is held for 400 ms, too long for a
  // tap, so no triple comes either.
  EXPECT_EQ(run(taps({{0, 0.08}, {0.2, 0.28}, {0.5, 0.9}})), Fired{});
}

TEST_F(FnTapTest, DoubleTapNeedsTheFlag) {
  EXPECT_EQ(run(taps({{0, 0.08}, {0.2, 0.28}})), Fired{});
}

TEST_F(FnTapTest, TapsTooFarApartOrTooLongAreNoDoubleTap) {
  monitor.doubleTapHandsFree = true;
  struct Case {
    std::vector<std::pair<double, double>> taps;
    Fired expected;
  };
  // The last row has four taps and gives two pairs: the releases at 80 and 200 ms make the first,
  // those at 350 and 450 ms the second. A fired double tap uses up both of its taps.
  const std::vector<Case> cases = {
      {{{0, 0.08}, {0.5, 0.58}}, {}},                      // second release 0.5 s after the first
      {{{0, 0.25}, {0.3, 0.38}}, {}},                      // first press held 0.25 s
      {{{0, 0.08}, {0.2, 0.45}}, {}},                      // second press held 0.25 s
      {{{0, 0.08}, {0.2, 0.24}, {0.3, 0.34}}, {{"double", 240}}},  // the third tap starts a new run
      {{{0, 0.08}, {0.1, 0.2}, {0.3, 0.35}, {0.4, 0.45}}, {{"double", 200}, {"double", 450}}},
  };
  for (const auto& c : cases) {
    // Each case gets its own monitor, because a tap left over from one case could pair with the
    // first tap of the next.
    MonitorFixture f;
    f.monitor.doubleTapHandsFree = true;
    Fired fired;
    const TimePoint start = f.loop.now();
    f.monitor.onFnDoubleTap = [&] { fired.push_back({"double", int(toSeconds(f.loop.now() - start) * 1000 + 0.5)}); };
    for (auto [d, u] : c.taps) {
      f.loop.after(seconds(d), [&f] { f.monitor.modifiersChanged(ModifierSet({"fn"}), f.loop.now()); });
      f.loop.after(seconds(u), [&f] { f.monitor.modifiersChanged(ModifierSet(), f.loop.now()); });
    }
    f.loop.advance(2.0);
    EXPECT_EQ(fired, c.expected) << "first tap " << c.taps[0].first << "-" << c.taps[0].second;
  }
}

TEST_F(FnTapTest, FnWithShiftIsNoTap) {
  monitor.doubleTapHandsFree = true;
  // Shift joins while Fn is down, which spoils the first press. The clean tap from 0.1 to 0.15 s
  // is then the first of its run and has no partner.
  std::vector<std::pair<double, ModifierSet>> steps = {
      {0, ModifierSet({"fn"})}, {0.02, ModifierSet({"fn", "shift"})}, {0.05, ModifierSet({"shift"})},
      {0.06, ModifierSet()}, {0.1, ModifierSet({"fn"})}, {0.15, ModifierSet()}};
  EXPECT_EQ(run(steps), Fired{});
}

TEST_F(FnTapTest, KeyTypedDuringFnIsNoTap) {
  // The key press has to come through the event tap, and the tap has no callbacks until the
  // monitor has started.
  ASSERT_TRUE(monitor.start());
  monitor.doubleTapHandsFree = true;
  Fired fired;
  monitor.onFnDoubleTap = [&] { fired.push_back({"double", 0}); };
  send(flagsChanged(63, kFn));
  send(keyDown(0));  // "a" with fn held: a foreign key
  send(flagsChanged(63, 0));
  send(flagsChanged(63, kFn));
  send(flagsChanged(63, 0));
  // Two Fn releases have passed by now, but the first had a key typed inside it, so the second
  // counts as tap one of a new run.
  EXPECT_TRUE(fired.empty());
  send(flagsChanged(63, kFn));
  send(flagsChanged(63, 0));
  EXPECT_EQ(fired.size(), 1u);  // the two clean taps after it make a double tap
}

TEST_F(FnTapTest, ModifierChangesAreReportedBeforeTheTap) {
  monitor.doubleTapHandsFree = true;
  monitor.onFnDoubleTap = [this] { calls.push_back("double"); };
  monitor.modifiersChanged(ModifierSet({"fn"}), loop.now());
  monitor.modifiersChanged(ModifierSet(), loop.now());
  monitor.modifiersChanged(ModifierSet({"fn"}), loop.now());
  monitor.modifiersChanged(ModifierSet(), loop.now());
  monitor.modifiersChanged(ModifierSet(), loop.now());  // no change, no call
  // Both reports of a release come out of the same call, and the change of modifiers goes first,
  // so a listener already knows that Fn is up when the double tap arrives.
  EXPECT_EQ(take(), (Calls{"mods:>fn+", "mods:fn+>", "mods:>fn+", "mods:fn+>", "double"}));
}

}  // namespace
}  // namespace orlin::testing
