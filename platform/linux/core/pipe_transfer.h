// Moving clipboard data through pipes between applications, bounded in time: reading several
// pipes at once to their ends, and writing one to its reader.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orlin::platform {

// A file descriptor closed when it goes.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd();
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Reads every pipe until its writer closes it or `deadline` passes. A pipe that was not read to
// its end by then has no data.
std::vector<std::optional<std::string>> readPipes(const std::vector<int>& fds,
                                                  std::chrono::steady_clock::time_point deadline);

// Writes all of `data` to `fd` unless its reader goes away or `deadline` passes.
bool writeAll(int fd, const std::string& data, std::chrono::steady_clock::time_point deadline);

}  // namespace orlin::platform
