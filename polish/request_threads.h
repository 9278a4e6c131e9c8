// The background threads of model requests: one per request, so several can be in flight at
// once. Owned and used by one thread (the main thread); finished threads are joined on the next
// start and every remaining one when the owner goes.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace orlin {

class RequestThreads {
 public:
  RequestThreads() = default;
  ~RequestThreads();
  RequestThreads(const RequestThreads&) = delete;
  RequestThreads& operator=(const RequestThreads&) = delete;

  void start(std::function<void()> work);
  // Threads started and not yet joined.
  size_t count() const { return entries_.size(); }

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void joinFinished();
  std::vector<Entry> entries_;
};

}  // namespace orlin
