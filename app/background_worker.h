// One background job at a time on a worker thread; the object waits for the job when it goes.
#pragma once

#include <functional>
#include <thread>

namespace orlin {

class BackgroundWorker {
 public:
  BackgroundWorker() = default;
  ~BackgroundWorker() { wait(); }
  BackgroundWorker(const BackgroundWorker&) = delete;
  BackgroundWorker& operator=(const BackgroundWorker&) = delete;

  // Waits for the previous job, then starts `job` on a new thread.
  void run(std::function<void()> job) {
    wait();
    thread_ = std::thread(std::move(job));
  }
  void wait() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace orlin
