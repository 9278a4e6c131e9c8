#include "platform/main_loop.h"

#include <atomic>

namespace orlin {

struct TimerHandle::State {
  std::atomic<bool> done{false};  // cancelled, or a one-shot that fired
};

void TimerHandle::cancel() {
  if (state_) state_->done = true;
}

bool TimerHandle::active() const { return state_ && !state_->done; }

TimePoint VirtualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void VirtualClock::set(TimePoint t) {
  std::lock_guard lock(mutex_);
  now_ = t;
}

namespace {
MainLoop* sharedLoop = nullptr;
}

MainLoop::MainLoop() : clock_(std::make_shared<SteadyClock>()), loopThread_(std::this_thread::get_id()) {}

MainLoop::MainLoop(std::shared_ptr<VirtualClock> clock)
    : clock_(clock), virtualClock_(std::move(clock)), loopThread_(std::this_thread::get_id()) {}

MainLoop::~MainLoop() {
  if (sharedLoop == this) sharedLoop = nullptr;
}

MainLoop& MainLoop::shared() {
  static MainLoop processLoop;
  return sharedLoop ? *sharedLoop : processLoop;
}

void MainLoop::setShared(MainLoop* loop) { sharedLoop = loop; }

TimePoint MainLoop::now() const { return clock_->now(); }

void MainLoop::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
  }
  wake_.notify_one();
}

TimerHandle MainLoop::after(Duration delay, Task task) {
  return schedule(delay, Duration{}, false, std::move(task));
}

TimerHandle MainLoop::every(Duration interval, Task task) {
  return schedule(interval, interval, true, std::move(task));
}

TimerHandle MainLoop::schedule(Duration delay, Duration interval, bool repeating, Task task) {
  auto state = std::make_shared<TimerHandle::State>();
  if (delay < Duration::zero()) delay = Duration::zero();
  {
    std::lock_guard lock(mutex_);
    if (++scheduledSinceSweep_ >= kSweepEvery) {
      scheduledSinceSweep_ = 0;
      std::erase_if(timers_, [](const auto& timer) { return timer.second.state->done.load(); });
    }
    TimerEntry entry{state, std::move(task), interval, repeating};
    timers_.emplace(std::make_pair(later(clock_->now(), delay), sequence_++), std::move(entry));
  }
  wake_.notify_one();
  return TimerHandle(state);
}

bool MainLoop::runOnePosted() {
  Task task;
  {
    std::lock_guard lock(mutex_);
    if (posted_.empty()) return false;
    task = std::move(posted_.front());
    posted_.pop_front();
  }
  task();
  return true;
}

bool MainLoop::runOneDueTimer(TimePoint now) {
  TimerEntry entry;
  {
    std::lock_guard lock(mutex_);
    while (!timers_.empty() && timers_.begin()->second.state->done) timers_.erase(timers_.begin());
    if (timers_.empty() || timers_.begin()->first.first > now) return false;
    auto node = timers_.extract(timers_.begin());
    entry = std::move(node.mapped());
    if (entry.repeating) {
      // The next tick counts from this one's due time, so a late tick does not shift the rest.
      TimePoint next = later(node.key().first, entry.interval);
      if (next <= now && !virtualClock_) next = later(now, entry.interval);
      timers_.emplace(std::make_pair(next, sequence_++), TimerEntry{entry.state, entry.task, entry.interval, true});
    } else {
      entry.state->done = true;
    }
  }
  entry.task();
  return true;
}

size_t MainLoop::runUntilIdle() {
  size_t count = 0;
  for (;;) {
    if (runOnePosted()) {
      ++count;
      continue;
    }
    if (runOneDueTimer(clock_->now())) {
      ++count;
      continue;
    }
    return count;
  }
}

bool MainLoop::nextTimerDue(TimePoint* due) const {
  std::lock_guard lock(mutex_);
  for (const auto& [key, entry] : timers_) {
    if (entry.state->done) continue;
    if (due) *due = key.first;
    return true;
  }
  return false;
}

size_t MainLoop::keptTimers() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

void MainLoop::advance(Duration d) {
  if (!virtualClock_) return;
  const TimePoint target = later(virtualClock_->now(), d);
  runUntilIdle();
  TimePoint due;
  while (nextTimerDue(&due) && due <= target) {
    if (due > virtualClock_->now()) virtualClock_->set(due);
    runUntilIdle();
  }
  virtualClock_->set(target);
  runUntilIdle();
}

void MainLoop::run() {
  loopThread_ = std::this_thread::get_id();
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (quit_) return;
    }
    runUntilIdle();
    std::unique_lock lock(mutex_);
    if (quit_) return;
    if (!posted_.empty()) continue;
    while (!timers_.empty() && timers_.begin()->second.state->done) timers_.erase(timers_.begin());
    if (timers_.empty()) {
      wake_.wait(lock, [this] { return quit_ || !posted_.empty() || !timers_.empty(); });
    } else {
      const TimePoint due = timers_.begin()->first.first;
      wake_.wait_until(lock, due, [this, due] {
        return quit_ || !posted_.empty() || (!timers_.empty() && timers_.begin()->first.first < due);
      });
    }
  }
}

void MainLoop::quit() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
}

bool MainLoop::isLoopThread() const { return std::this_thread::get_id() == loopThread_; }

}  // namespace orlin
