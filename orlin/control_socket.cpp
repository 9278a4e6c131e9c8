/*
 * Passes one-line requests to a handler over a Unix socket and sends back its JSON replies;
 * controlRequest() is the asking side, which blocks its caller. On the server a connection goes
 * from acceptable() to clientReadable(), which gathers input up to a newline and calls the
 * handler, whose Respond sends the reply and drops the client. The handler may respond at once or
 * much later, so Respond looks its client up by id and checks alive_ before it touches the server.
 */
#include "orlin/control_socket.h"

#include <glib-unix.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orlin::host {
namespace {

constexpr size_t kMaxRequest = 4096;
constexpr guint kRequestTimeoutMs = 5000;  // to send the request line

bool address(const std::string& path, sockaddr_un& out) {
  std::memset(&out, 0, sizeof out);
  out.sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, since the terminating zero left by memset needs a
  // byte.
  if (path.size() >= sizeof out.sun_path) return false;
  std::memcpy(out.sun_path, path.c_str(), path.size());
  return true;
}

// True when something accepts connections at `path`.
bool answering(const std::string& path) {
  sockaddr_un a;
  if (!address(path, a)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

}  // namespace

ControlServer::ControlServer(std::string path, Handler handler) : path_(std::move(path)), handler_(std::move(handler)) {
  sockaddr_un a;
  if (!address(path_, a)) {
    error_ = "the socket path is too long: " + path_;
    return;
  }
  // This probe must come before the unlink below, which would otherwise take the socket file away
  // from a running app.
  if (answering(path_)) {
    error_ = "another Orlin is already running (" + path_ + ")";
    return;
  }
  struct stat st {};
  if (lstat(path_.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error_ = path_ + " exists and is not a socket";
      return;
    }
    unlink(path_.c_str());  // left over from an app that ended without cleaning up
  }
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const mode_t previous = umask(0177);  // the socket is born owner-only
  const bool bound = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  // The mask belongs to the whole process, so it is put back as soon as bind has made the file.
  umask(previous);
  if (!bound || chmod(path_.c_str(), 0600) != 0 || listen(fd_, 8) != 0) {
    error_ = "cannot listen on " + path_ + ": " + std::strerror(errno);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return;
  }
  watch_ = g_unix_fd_add(fd_, G_IO_IN, acceptable, this);
}

ControlServer::~ControlServer() {
  *alive_ = false;
  while (!clients_.empty()) drop(clients_.begin()->first);
  if (watch_) g_source_remove(watch_);
  // fd_ is -1 after any failed start, so an instance that found another one running does not
  // remove that one's socket.
  if (fd_ >= 0) {
    close(fd_);
    unlink(path_.c_str());
  }
}

gboolean ControlServer::acceptable(gint fd, GIOCondition, gpointer self) {
  auto* server = static_cast<ControlServer*>(self);
  for (;;) {
    const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) break;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != getuid()) {
      close(client);  // only this user may control the app
      continue;
    }
    auto c = std::make_unique<Client>();
    c->server = server;
    // Ids count up, while the system reuses descriptor numbers: a late reply cannot reach a newer
    // client.
    c->id = server->nextId_++;
    c->fd = client;
    c->watch = g_unix_fd_add(client, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), clientReadable, c.get());
    c->timer = g_timeout_add(kRequestTimeoutMs, clientTimeout, c.get());
    // Moving the unique_ptr leaves the Client at its address, so the pointers given to GLib above
    // stay valid until drop().
    server->clients_[c->id] = std::move(c);
  }
  return G_SOURCE_CONTINUE;
}

gboolean ControlServer::clientTimeout(gpointer data) {
  auto* c = static_cast<Client*>(data);
  // The source ends with this call's return value; the zero keeps drop() from removing it as well.
  // drop() frees the client, so c is not used after it.
  c->timer = 0;
  c->server->drop(c->id);
  return G_SOURCE_REMOVE;
}

gboolean ControlServer::clientReadable(gint fd, GIOCondition, gpointer data) {
  auto* c = static_cast<Client*>(data);
  ControlServer* server = c->server;
  char buffer[1024];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
  // End of connection, a read error or too much input: with 4000 bytes held, 100 more make 4100,
  // over the 4096 allowed.
  if (n <= 0 || c->input.size() + static_cast<size_t>(n) > kMaxRequest) {
    c->watch = 0;
    if (!c->asked) server->drop(c->id);  // an asked client is answered (and dropped) later
    return G_SOURCE_REMOVE;
  }
  c->input.append(buffer, static_cast<size_t>(n));
  const auto end = c->input.find('\n');
  if (end == std::string::npos) return G_SOURCE_CONTINUE;
  const std::string request = c->input.substr(0, end);
  c->asked = true;
  // Watch and timer are settled before the handler runs, because it may respond at once and so
  // free c. After that call nothing here touches c, which is why the id is copied first.
  c->watch = 0;
  if (c->timer) {
    g_source_remove(c->timer);
    c->timer = 0;
  }
  const long long id = c->id;
  std::weak_ptr<bool> alive = server->alive_;
  server->handler_(request, [server, id, alive](const nlohmann::json& reply) {
    auto living = alive.lock();
    if (!living || !*living) return;
    auto it = server->clients_.find(id);
    if (it == server->clients_.end()) return;
    // Invalid UTF-8 is replaced instead of throwing, and newlines inside strings are escaped, so
    // the reply stays one line.
    const std::string line = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // The asker may have gone (Ctrl+C on a slow `orlin meeting stop`): no SIGPIPE, just drop it.
    (void)!::send(it->second->fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    server->drop(id);
  });
  return G_SOURCE_REMOVE;
}

// Ends a client's sources, then closes its descriptor and frees it. A nonzero watch or timer means
// that source still exists; callbacks that end their own source zero it first. An unknown id does
// nothing.
void ControlServer::drop(long long id) {
  auto it = clients_.find(id);
  if (it == clients_.end()) return;
  if (it->second->watch) g_source_remove(it->second->watch);
  if (it->second->timer) g_source_remove(it->second->timer);
  close(it->second->fd);
  clients_.erase(it);
}

std::optional<nlohmann::json> controlRequest(const std::string& path, const std::string& request, double seconds,
                                             std::string& error) {
  sockaddr_un a;
  if (!address(path, a)) {
    error = "the socket path is too long";
    return std::nullopt;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    error = "Orlin is not running (no app answers at " + path + "); start it with `orlin`";
    if (fd >= 0) close(fd);
    return std::nullopt;
  }
  const std::string line = request + "\n";
  if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
    error = "cannot send the request";
    close(fd);
    return std::nullopt;
  }
  std::string reply;
  // One deadline covers the whole reply, however many reads it takes. It is in microseconds (2.5 s
  // is 2500000), and the time left is divided down to the milliseconds poll() takes.
  const auto deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
  while (reply.find('\n') == std::string::npos) {
    const gint64 left = (deadline - g_get_monotonic_time()) / 1000;
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
      error = "no answer from Orlin";
      close(fd);
      return std::nullopt;
    }
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    reply.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  // Parsing without exceptions yields a discarded value for bad or empty text, which is_object()
  // then rejects.
  auto json = nlohmann::json::parse(reply.substr(0, reply.find('\n')), nullptr, false);
  if (!json.is_object()) {
    error = "Orlin gave no answer";
    return std::nullopt;
  }
  return json;
}

}  // namespace orlin::host
