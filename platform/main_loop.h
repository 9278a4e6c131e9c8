// The main loop: tasks posted from any thread run one at a time, in posting order, on the
// thread that runs the loop; one-shot and repeating timers fire on that thread too. Time comes
// from a Clock, so tests can drive timers in virtual time.
#pragma once

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace orlin {

using Duration = std::chrono::steady_clock::duration;
using TimePoint = std::chrono::steady_clock::time_point;

// The longest delay a timer takes: a century, which is "never" for this process, and far enough
// from the clock's limit that adding it to any time point of the process cannot overflow.
inline constexpr Duration kNever = std::chrono::hours(24 * 365 * 100);

// Seconds as a clock duration, saturating: anything beyond kNever (infinity included) is kNever,
// anything below -kNever is -kNever, and NaN is no time at all.
inline Duration seconds(double s) {
  constexpr double limit = std::chrono::duration<double>(kNever).count();
  if (std::isnan(s)) return Duration::zero();
  if (s >= limit) return kNever;
  if (s <= -limit) return -kNever;
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}
// `t` moved by `d`, stopping at the clock's limits instead of overflowing.
inline TimePoint later(TimePoint t, Duration d) {
  if (d > Duration::zero() && t > TimePoint::max() - d) return TimePoint::max();
  if (d < Duration::zero() && t < TimePoint::min() - d) return TimePoint::min();
  return t + d;
}
inline double toSeconds(Duration d) { return std::chrono::duration<double>(d).count(); }

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};

class SteadyClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

// A clock that moves only when told to. Owned by tests (and by fast simulations).
class VirtualClock final : public Clock {
 public:
  TimePoint now() const override;
  void set(TimePoint t);

 private:
  mutable std::mutex mutex_;
  TimePoint now_{};
};

class MainLoop;

// Cancels its timer when asked; copying shares the same timer. Cancelling a fired one-shot or
// an already cancelled timer does nothing.
class TimerHandle {
 public:
  TimerHandle() = default;
  void cancel();
  bool active() const;
  explicit operator bool() const { return active(); }

 private:
  friend class MainLoop;
  struct State;
  explicit TimerHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class MainLoop {
 public:
  using Task = std::function<void()>;

  // With no clock, the loop uses the steady clock and really waits. With a VirtualClock the
  // loop never waits: advance() moves the clock and runs what falls due.
  MainLoop();
  explicit MainLoop(std::shared_ptr<VirtualClock> clock);
  ~MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // The loop of the process (the one main() runs). Tests may install their own.
  static MainLoop& shared();
  static void setShared(MainLoop* loop);

  TimePoint now() const;

  // Any thread.
  void post(Task task);
  TimerHandle after(Duration delay, Task task);
  TimerHandle every(Duration interval, Task task);

  // Runs until quit() is called. Real clock only.
  void run();
  void quit();
  bool isLoopThread() const;

  // Runs every posted task and every due timer, until nothing is left to do now.
  // Returns the number of tasks and timers run.
  size_t runUntilIdle();
  // Virtual clock: moves time forward by `d`, firing timers in time order as it passes them,
  // each at its own due time, with posted tasks run in between.
  void advance(Duration d);
  void advance(double secondsToAdvance) { advance(seconds(secondsToAdvance)); }
  // Virtual clock: the due time of the next timer, if any.
  bool nextTimerDue(TimePoint* due) const;
  // Timers the loop still keeps, cancelled ones not yet dropped included.
  size_t keptTimers() const;

 private:
  struct TimerEntry {
    std::shared_ptr<TimerHandle::State> state;
    Task task;
    Duration interval{};
    bool repeating = false;
  };
  TimerHandle schedule(Duration delay, Duration interval, bool repeating, Task task);
  bool runOnePosted();
  bool runOneDueTimer(TimePoint now);

  std::shared_ptr<Clock> clock_;
  std::shared_ptr<VirtualClock> virtualClock_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> posted_;
  // Ordered by (due time, sequence) so timers due at the same moment fire in scheduling order.
  std::multimap<std::pair<TimePoint, uint64_t>, TimerEntry> timers_;
  uint64_t sequence_ = 0;
  // Cancelled timers leave the map when they reach its front, which for a far-off one ("never")
  // is never: every so many new timers, the cancelled ones are swept out.
  static constexpr unsigned kSweepEvery = 256;
  unsigned scheduledSinceSweep_ = 0;
  bool quit_ = false;
  std::thread::id loopThread_;
};

}  // namespace orlin
