#include "calendar/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace orlin::files {

namespace {

PlatformError fileError(const std::string& what, const std::string& path, int err) {
  return {"orlin.calendar", err, what + " " + path + ": " + std::strerror(err)};
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A hidden name without the .ics extension, so calendar readers skip it.
std::string temporaryNameIn(const std::string& folder) {
  static std::mt19937_64 random{std::random_device{}()};
  char name[40];
  std::snprintf(name, sizeof name, "/.orlin-%016llx.tmp", static_cast<unsigned long long>(random()));
  return folder + name;
}

bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes a new temporary file in `folder` and flushes it to disk; its path, or the error.
// Without a mode the file gets the default permissions (0666 less the umask).
Result<std::string> writeTemporary(const std::string& folder, const std::string& bytes, std::optional<mode_t> mode) {
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temp = temporaryNameIn(folder);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fileError("could not create a file in", folder, errno);
  if (!writeAll(fd, bytes) || (mode && ::fchmod(fd, *mode) != 0) || ::fsync(fd) != 0) {
    const int err = errno ? errno : EIO;
    ::close(fd);
    ::unlink(temp.c_str());
    return fileError("could not write", temp, err);
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fileError("could not write", temp, err);
  }
  return temp;
}

void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Renames the written temporary file over `path` and makes the rename durable.
Result<bool> renameIntoPlace(const std::string& temp, const std::string& path, const std::string& folder) {
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fileError("could not replace", path, err);
  }
  syncFolder(folder);
  return true;
}

}  // namespace

std::optional<std::string> read(const std::string& path, size_t maxBytes) {
  // Non-blocking, so a FIFO or a device under a calendar name never stalls the reader; only
  // regular files are read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return std::nullopt;
  }
  std::string bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    if (bytes.size() > maxBytes) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return bytes;
}

Result<ItemLock> ItemLock::acquire(const std::string& path, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fileError("could not open", path, errno);
    struct stat held {};
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      ::close(fd);
      return fileError("could not lock", path, EINVAL);
    }
    bool locked = false;
    while (!(locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0) && (errno == EWOULDBLOCK || errno == EINTR) &&
           std::chrono::steady_clock::now() < deadline)
      ::usleep(2000);
    if (!locked) {
      const int err = errno == EWOULDBLOCK ? EBUSY : errno;
      ::close(fd);
      return fileError("could not lock", path, err);
    }
    // A writer that held the lock may have renamed a new file into place: lock that one.
    struct stat current {};
    if (::stat(path.c_str(), &current) == 0 && current.st_dev == held.st_dev && current.st_ino == held.st_ino) {
      ItemLock lock;
      lock.fd_ = fd;
      return lock;
    }
    ::close(fd);
    if (std::chrono::steady_clock::now() >= deadline) return fileError("could not lock", path, EBUSY);
  }
}

ItemLock::ItemLock(ItemLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ItemLock& ItemLock::operator=(ItemLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ItemLock::~ItemLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

Result<bool> replaceIfUnchanged(const std::string& path, const std::string& expected, const std::string& bytes,
                                size_t maxBytes) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) != 0) return fileError("could not read", path, errno);
  const std::string folder = folderOf(path);
  Result<std::string> temp = writeTemporary(folder, bytes, existing.st_mode & 07777);
  if (!temp) return temp.error();
  // The comparison right before the rename: a change made by a tool that takes no lock is lost
  // only if it lands between this read and the rename.
  const auto now = read(path, maxBytes);
  if (!now || *now != expected) {
    ::unlink(temp.value().c_str());
    return false;
  }
  return renameIntoPlace(temp.value(), path, folder);
}

Result<bool> replace(const std::string& path, const std::string& bytes) {
  struct stat existing {};
  std::optional<mode_t> mode;
  if (::stat(path.c_str(), &existing) == 0) mode = existing.st_mode & 07777;
  const std::string folder = folderOf(path);
  Result<std::string> temp = writeTemporary(folder, bytes, mode);
  if (!temp) return temp.error();
  return renameIntoPlace(temp.value(), path, folder);
}

Result<bool> createAll(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<std::string> temps;
  std::vector<std::string> created;
  auto undo = [&] {
    for (const auto& path : created) ::unlink(path.c_str());
    for (const auto& path : temps) ::unlink(path.c_str());
  };
  for (const auto& [path, bytes] : files) {
    Result<std::string> temp = writeTemporary(folderOf(path), bytes, std::nullopt);
    if (!temp) {
      undo();
      return temp.error();
    }
    temps.push_back(temp.value());
  }
  // Every file is on disk; link them into place (link never replaces an existing file).
  for (size_t i = 0; i < files.size(); ++i) {
    if (::link(temps[i].c_str(), files[i].first.c_str()) != 0) {
      const int err = errno;
      undo();
      return fileError("could not create", files[i].first, err);
    }
    created.push_back(files[i].first);
  }
  for (const auto& path : temps) ::unlink(path.c_str());
  if (!files.empty()) syncFolder(folderOf(files.front().first));
  return true;
}

}  // namespace orlin::files
