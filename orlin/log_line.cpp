/*
 * Writes log text straight to standard error under one lock, held until the whole text is out.
 */
#include "orlin/log_line.h"

#include "orlin/safe_text.h"

#include <cerrno>
#include <mutex>
#include <unistd.h>

namespace orlin::host {

void logLine(const std::string& line) { logText("[orlin] " + printableText(line) + "\n"); }

void logText(const std::string& whole) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  size_t written = 0;
  while (written < whole.size()) {
    const ssize_t n = ::write(STDERR_FILENO, whole.data() + written, whole.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // The rest is dropped on any other failure, since there is nowhere left to report it.
    if (n <= 0) return;
    written += static_cast<size_t>(n);
  }
}

}  // namespace orlin::host
