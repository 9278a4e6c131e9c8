#include "platform/linux/core/pipe_transfer.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace orlin::platform {

namespace {

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<int64_t>(left.count(), 0));
}

void makeNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

bool writeBlocked(int fd, const std::string& data, std::chrono::steady_clock::time_point deadline);

}  // namespace

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) close(fd_);
}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.release();
  }
  return *this;
}

std::vector<std::optional<std::string>> readPipes(const std::vector<int>& fds,
                                                  std::chrono::steady_clock::time_point deadline) {
  std::vector<std::string> data(fds.size());
  std::vector<bool> ended(fds.size(), false), failed(fds.size(), false);
  for (int fd : fds) makeNonBlocking(fd);
  for (;;) {
    std::vector<pollfd> polled;
    std::vector<size_t> index;
    for (size_t i = 0; i < fds.size(); ++i)
      if (!ended[i]) {
        polled.push_back({fds[i], POLLIN, 0});
        index.push_back(i);
      }
    if (polled.empty()) break;
    const int wait = millisecondsUntil(deadline);
    if (wait == 0) break;
    const int ready = poll(polled.data(), polled.size(), wait);
    if (ready < 0 && errno != EINTR) break;
    for (size_t k = 0; k < polled.size(); ++k) {
      if (!polled[k].revents) continue;
      const size_t i = index[k];
      char buffer[65536];
      for (;;) {
        const ssize_t n = ::read(fds[i], buffer, sizeof buffer);
        if (n > 0) {
          data[i].append(buffer, static_cast<size_t>(n));
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) ended[i] = true;
        if (n < 0 && errno != EAGAIN) failed[i] = true;
        break;
      }
    }
  }
  std::vector<std::optional<std::string>> out(fds.size());
  for (size_t i = 0; i < fds.size(); ++i)
    if (ended[i] && !failed[i]) out[i] = std::move(data[i]);
  return out;
}

bool writeAll(int fd, const std::string& data, std::chrono::steady_clock::time_point deadline) {
  // A reader that went away must not end the process: SIGPIPE stays pending on this thread and
  // is taken back below.
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  const bool ok = writeBlocked(fd, data, deadline);
  const timespec now{0, 0};
  while (sigtimedwait(&pipeSignal, nullptr, &now) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ok;
}

namespace {
bool writeBlocked(int fd, const std::string& data, std::chrono::steady_clock::time_point deadline) {
  makeNonBlocking(fd);
  size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    pollfd p{fd, POLLOUT, 0};
    const int wait = millisecondsUntil(deadline);
    if (wait == 0 || poll(&p, 1, wait) <= 0 || (p.revents & (POLLERR | POLLHUP))) return false;
  }
  return true;
}
}  // namespace

}  // namespace orlin::platform
