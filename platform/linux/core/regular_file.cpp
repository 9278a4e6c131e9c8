/*
 * Opens a path without waiting and hands out a descriptor only after fstat, asked about the opened
 * file and not the path, has called it regular.
 */
#include "platform/linux/core/regular_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlin::platform {

RegularFile openRegularFile(const std::string& path) {
  RegularFile result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // errno is copied first because later calls may change it.
    result.error = errno;
    result.reason = std::strerror(result.error);
    return result;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    result.error = EINVAL;
    result.reason = "not a regular file";
    return result;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  result.fd = fd;
  return result;
}

}  // namespace orlin::platform
