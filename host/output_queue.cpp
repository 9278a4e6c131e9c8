/*
 * Hands byte strings from the submitting threads to one writer thread, which passes them to the
 * current writer function in the order submitted. One mutex guards the pending strings, the writer
 * and two counters, and comparing the counters lets a caller wait for its earlier strings. The
 * destructor lets the thread drain the queue before joining it.
 */
#include "host/output_queue.h"

#include <cerrno>
#include <pthread.h>
#include <unistd.h>

namespace orlin {

void writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

OutputQueue::OutputQueue(Writer writer) : writer_(std::move(writer)) {
  thread_ = std::thread([this] { runWriter(); });
}

OutputQueue::~OutputQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void OutputQueue::submit(std::string bytes) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(bytes));
    ++submitted_;
  }
  wake_.notify_one();
}

void OutputQueue::flush() {
  std::unique_lock lock(mutex_);
  // The target is fixed here, so later strings do not prolong the wait: with 5 submitted, it ends
  // at 5 written even if a sixth is queued.
  const uint64_t target = submitted_;
  drained_.wait(lock, [&] { return written_ >= target; });
}

void OutputQueue::setWriter(Writer writer) {
  flush();
  std::lock_guard lock(mutex_);
  writer_ = std::move(writer);
}

void OutputQueue::runWriter() {
  pthread_setname_np(pthread_self(), "orlin-stdout");
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
    if (pending_.empty()) return;  // stopping, and everything is written
    std::string bytes = std::move(pending_.front());
    pending_.pop_front();
    // The copy lets the write run unlocked, so submitters do not wait behind it. The counter rises
    // only after the write, so flush also covers a string already taken off the queue.
    Writer writer = writer_;
    lock.unlock();
    if (writer) writer(bytes);
    lock.lock();
    ++written_;
    drained_.notify_all();
  }
}

}  // namespace orlin
