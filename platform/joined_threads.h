// Background threads that are always joined: one per job, so several can run at once. Owned and
// used by one thread. Finished threads are joined when the next job starts and, with a loop, on
// that loop soon after they finish; the remaining ones are joined when the owner goes.
#pragma once

#include "platform/main_loop.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace orlin {

class JoinedThreads {
 public:
  // With `loop`, a finished thread asks that loop (the owner's) to join it.
  explicit JoinedThreads(MainLoop* loop = nullptr) : loop_(loop) {}
  ~JoinedThreads();
  JoinedThreads(const JoinedThreads&) = delete;
  JoinedThreads& operator=(const JoinedThreads&) = delete;

  void start(std::function<void()> work);
  // Threads started and not yet joined.
  size_t count() const { return entries_.size(); }

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void joinFinished();

  MainLoop* loop_;
  std::vector<Entry> entries_;
  // Expires with the owner, so a join posted by a late thread does nothing.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace orlin
