/*
 * Reads the whole settings file into memory, or says why it could not. Checks run on the opened
 * descriptor, and the result counts as read only once the end of the file is reached, so partial
 * text is never handed back.
 */
#include "orlin/settings_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlin::host {

SettingsFile readSettingsFile(const std::string& path) {
  SettingsFile result;
  // O_NONBLOCK: opening a FIFO for reading must not wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return result;  // missing (a dangling link too)
    result.state = SettingsFile::State::unusable;
    result.reason = std::string("cannot be opened (") + std::strerror(errno) + ")";
    return result;
  }
  struct stat st {};
  // Assumed unusable from here on, so each failure below only has to fill in the reason.
  result.state = SettingsFile::State::unusable;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result.reason = "is not a regular file";
  } else if (st.st_size > SettingsFile::kMaxBytes) {
    result.reason = "is larger than " + std::to_string(SettingsFile::kMaxBytes / 1024) + " KiB";
  } else {
    std::string text;
    char buffer[16384];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      // A signal interrupted the read before any data came; try again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result.reason = std::string("cannot be read (") + std::strerror(errno) + ")";
        break;
      }
      if (n == 0) {
        result.state = SettingsFile::State::read;
        result.text = std::move(text);
        break;
      }
      text.append(buffer, static_cast<size_t>(n));
      // The size checked earlier may be out of date, so the limit is applied again to what was
      // read; exactly 1 MiB still passes.
      if (static_cast<long long>(text.size()) > SettingsFile::kMaxBytes) {  // grew while being read
        result.reason = "is larger than " + std::to_string(SettingsFile::kMaxBytes / 1024) + " KiB";
        break;
      }
    }
  }
  close(fd);
  return result;
}

bool blankSettings(const std::string& text) {
  // Empty text counts as blank too.
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace orlin::host
