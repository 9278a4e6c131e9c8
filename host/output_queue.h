// A serial queue that performs every write to standard output on its own thread, so that the
// threads that emit never wait for the host to read.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace orlin {

class OutputQueue {
 public:
  using Writer = std::function<void(const std::string& bytes)>;

  explicit OutputQueue(Writer writer);
  ~OutputQueue();
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;

  void submit(std::string bytes);
  // Blocks until everything submitted before the call has been written.
  void flush();
  void setWriter(Writer writer);

 private:
  void runWriter();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<std::string> pending_;
  uint64_t submitted_ = 0;
  uint64_t written_ = 0;
  bool stopping_ = false;
  Writer writer_;
  std::thread thread_;
};

// Writes all bytes to a file descriptor, retrying short writes; errors are ignored.
void writeAll(int fd, const std::string& bytes);

}  // namespace orlin
