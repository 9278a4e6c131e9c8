/*
 * The sending side of the trigger socket: works out the path, builds the request line and
 * exchanges it for one reply line. sendTrigger() connects, sends the whole request, then collects
 * bytes until a line feed, the deadline, the size cap or a closed connection. A reply without its
 * line feed counts as no answer.
 */
#include "platform/linux/services/trigger_socket.h"

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orlin::platform {

std::optional<std::string> triggerSocketPath() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (!dir || dir[0] != '/') return std::nullopt;
  return std::string(dir) + "/orlin-helper-trigger.sock";
}

std::optional<std::string> triggerRequest(const std::string& action, bool press) {
  // The limit covers the whole line: "press " and the line feed take 7 bytes, leaving 505 for the
  // name; "release " leaves 503.
  std::string line = std::string(press ? "press " : "release ") + action + "\n";
  if (action.empty() || line.size() > kTriggerRequestLimit) return std::nullopt;
  // Unsigned, so the bytes of UTF-8 names, 0x80 and up, are not taken for negative values below
  // 0x20.
  for (unsigned char c : action)
    if (c < 0x20 || c == 0x7F) return std::nullopt;
  return line;
}

std::optional<std::string> sendTrigger(const std::string& path, const std::string& request, double seconds,
                                       std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An equal length is refused too, keeping one byte for the closing zero that address{} already
  // set.
  if (path.size() >= sizeof address.sun_path) {
    error = "the socket path is too long: " + path;
    return std::nullopt;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = "no helper is listening for shortcuts at " + path + " (" + std::strerror(errno) + ")";
    if (fd >= 0) close(fd);
    return std::nullopt;
  }
  size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL turns a helper's early close into an error here instead of a SIGPIPE that would
    // end the process.
    const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string reply;
  // Fixed once, so interrupted polls and replies in pieces do not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (sent == request.size() && reply.find('\n') == std::string::npos && reply.size() < 256) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reply.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  const size_t end = reply.find('\n');
  if (end == std::string::npos) {
    // A helper that refuses the connection closes it, possibly before the request is sent.
    error = "the helper at " + path + " refused the trigger or did not answer";
    return std::nullopt;
  }
  return reply.substr(0, end);
}

}  // namespace orlin::platform
