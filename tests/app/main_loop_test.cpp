/*
 * Checks the order and timing of MainLoop's tasks and timers, and the saturating time arithmetic
 * beneath them. Most tests use a virtual clock that moves only when advance is called, so a year
 * passes at once and due times can be compared exactly. One test runs the real loop with tasks
 * from several threads.
 */
#include "platform/main_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace orlin;

namespace {

// The loop shares this clock, so now() inside a callback gives the virtual time at which it fires.
struct VirtualLoop : ::testing::Test {
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  MainLoop loop{clock};
  double now() const { return toSeconds(loop.now().time_since_epoch()); }
};

TEST_F(VirtualLoop, PostedTasksRunInOrderOneAtATime) {
  std::vector<int> order;
  for (int i = 0; i < 5; ++i)
    loop.post([&, i] {
      order.push_back(i);
      if (i == 0) loop.post([&] { order.push_back(99); });  // queued behind the rest
    });
  loop.runUntilIdle();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 99}));
}

TEST_F(VirtualLoop, TimersFireAtTheirDueTimeInVirtualTime) {
  std::vector<std::pair<std::string, double>> fired;
  loop.after(seconds(1.5), [&] { fired.push_back({"a", now()}); });
  loop.after(seconds(0.5), [&] { fired.push_back({"b", now()}); });
  loop.after(seconds(0.5), [&] { fired.push_back({"c", now()}); });  // same time: scheduling order
  // The clock halts at each due time on its way, so callbacks see 0.5 and not 1.0, and afterwards
  // it still covers the full distance.
  loop.advance(1.0);
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[0].first, "b");
  EXPECT_EQ(fired[1].first, "c");
  EXPECT_DOUBLE_EQ(fired[0].second, 0.5);
  loop.advance(1.0);
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_DOUBLE_EQ(fired[2].second, 1.5);
  EXPECT_DOUBLE_EQ(now(), 2.0);
}

TEST_F(VirtualLoop, RepeatingTimerTicksUntilCancelledEvenFromItsOwnTick) {
  int ticks = 0;
  // Declared before the timer is made because the callback cancels through this variable; it is
  // assigned long before the first tick runs.
  TimerHandle handle;
  handle = loop.every(seconds(1.0), [&] {
    if (++ticks == 3) handle.cancel();
  });
  EXPECT_TRUE(handle.active());
  loop.advance(10.0);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(handle.active());
}

TEST_F(VirtualLoop, CancelledAndFiredOneShotsAreInactive) {
  int fired = 0;
  TimerHandle a = loop.after(seconds(1), [&] { ++fired; });
  TimerHandle b = loop.after(seconds(1), [&] { ++fired; });
  a.cancel();
  a.cancel();  // twice is harmless
  loop.advance(2.0);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(a.active());
  EXPECT_FALSE(b.active());
  TimerHandle none;
  none.cancel();
  EXPECT_FALSE(none.active());
}

TEST_F(VirtualLoop, TimerScheduledByATimerFiresWithinTheSameAdvance) {
  std::vector<double> at;
  loop.after(seconds(1), [&] {
    at.push_back(now());
    loop.after(seconds(1), [&] { at.push_back(now()); });
  });
  loop.advance(5.0);
  // The inner delay counts from the moment the outer timer fired, 1.0, and not from the end of the
  // advance at 5.0.
  EXPECT_EQ(at, (std::vector<double>{1.0, 2.0}));
}

TEST(RealLoop, RunsTasksPostedFromOtherThreadsAndQuits) {
  MainLoop loop;
  std::atomic<int> count{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) loop.post([&] { ++count; });
    });
  for (auto& th : threads) th.join();
  // All 400 tasks are queued before the loop runs, so they come ahead of the timer that ends it.
  loop.after(seconds(0.01), [&] { loop.quit(); });
  loop.run();
  EXPECT_EQ(count.load(), 400);
}

TEST(Seconds, SaturatesInsteadOfOverflowing) {
  struct Case {
    double in;
    Duration out;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // 9.3e9 s is just past what 64-bit nanoseconds can hold. Values too large on either side become
  // plus or minus kNever, and NaN becomes zero.
  const std::vector<Case> cases = {
      {1.5, std::chrono::milliseconds(1500)},
      {0, Duration::zero()},
      {-2, -std::chrono::seconds(2)},
      {9.3e9, kNever},
      {1e10, kNever},
      {1e308, kNever},
      {inf, kNever},
      {-1e308, -kNever},
      {-inf, -kNever},
      {std::nan(""), Duration::zero()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(seconds(c.in), c.out);
  }
  // Adding to a time point saturates as well: one second before the maximum plus kNever stays at
  // the maximum instead of wrapping into the past.
  EXPECT_EQ(later(TimePoint::max() - std::chrono::seconds(1), kNever), TimePoint::max());
  EXPECT_EQ(later(TimePoint::min() + std::chrono::seconds(1), -kNever), TimePoint::min());
}

TEST_F(VirtualLoop, AHugeDelayNeverFiresAndDoesNotHoldBackOthers) {
  // With the clock still at zero, adding the largest delay might just fit. From here the sum would
  // overflow, and a wrapped due time would fire at once.
  loop.advance(1e6);  // well into the clock's range
  std::vector<std::string> fired;
  loop.after(seconds(1e308), [&] { fired.push_back("never"); });
  loop.after(Duration::max(), [&] { fired.push_back("max"); });
  loop.every(Duration::max(), [&] { fired.push_back("every"); });
  loop.after(seconds(1), [&] { fired.push_back("soon"); });
  loop.advance(3600.0 * 24 * 365);
  EXPECT_EQ(fired, std::vector<std::string>{"soon"});
}

TEST_F(VirtualLoop, CancelledFarOffTimersDoNotPileUp) {
  int fired = 0;
  for (int i = 0; i < 10000; ++i) loop.after(seconds(1e308), [&] { ++fired; }).cancel();
  loop.after(seconds(1), [&] { ++fired; });
  // Cancelled timers must leave the list long before they are due; if they waited for their time,
  // 10001 entries would be kept here.
  EXPECT_LT(loop.keptTimers(), 300u);
  loop.advance(2.0);
  EXPECT_EQ(fired, 1);
}

}  // namespace
