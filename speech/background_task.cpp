/*
 * Runs each task on a detached thread of its own and counts those still running, so that a caller
 * can wait for the count to reach zero.
 */
#include "speech/background_task.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace orlin {

namespace {
std::mutex mutex;
std::condition_variable idle;
int running = 0;
}  // namespace

void runInBackground(std::function<void()> task) {
  {
    // Counted before the thread exists; otherwise a wait right after this call could see zero and
    // miss the task.
    std::lock_guard lock(mutex);
    ++running;
  }
  std::thread([task = std::move(task)] {
    task();
    std::lock_guard lock(mutex);
    if (--running == 0) idle.notify_all();
  }).detach();
}

void waitForBackgroundTasks() {
  std::unique_lock lock(mutex);
  idle.wait(lock, [] { return running == 0; });
}

}  // namespace orlin
