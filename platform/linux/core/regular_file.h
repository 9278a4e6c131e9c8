// Opening a file named from outside (the host) for reading without ever blocking: FIFOs,
// devices and sockets are refused before anything is read from them.
#pragma once

#include <string>

namespace orlin::platform {

struct RegularFile {
  int fd = -1;         // open for blocking reads (close-on-exec), or -1
  int error = 0;       // errno-style code when fd is -1
  std::string reason;  // "not a regular file", or the system's text for `error`
};

// Opens `path` read-only without blocking (a FIFO without a writer would otherwise hang the
// caller), refuses anything but a regular file, then switches the descriptor back to ordinary
// blocking reads. The caller owns the descriptor.
RegularFile openRegularFile(const std::string& path);

}  // namespace orlin::platform
