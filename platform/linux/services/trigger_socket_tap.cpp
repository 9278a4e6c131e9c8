#include "platform/linux/services/trigger_socket_tap.h"

#include "platform/linux/services/trigger_socket.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orlin::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Connections served at once. When they are all taken, the one that has waited longest is closed
// for the newcomer: a key binding's process writes its line as soon as it connects, so only an
// idle connection waits long, and it never holds a real press out.
constexpr size_t kMaxClients = 8;
// How long a connection may take to send its request line.
constexpr auto kRequestTime = std::chrono::seconds(2);
// A key binding runs one process for the press and another for the release, which may reach the
// socket in the wrong order after a quick tap: a release this close before its press ends it.
constexpr auto kEarlyRelease = std::chrono::milliseconds(500);
// How often the listener checks that its socket is still in place.
constexpr int kCheckEveryMs = 1000;

void log(const std::string& message) { std::cerr << "[orlin-helper] " << message << std::endl; }

bool addressOf(const std::string& path, sockaddr_un& out) {
  out = sockaddr_un{};
  out.sun_family = AF_UNIX;
  if (path.size() >= sizeof out.sun_path) return false;
  std::memcpy(out.sun_path, path.c_str(), path.size());
  return true;
}

// Whether a process accepts connections at `path`.
bool answering(const sockaddr_un& address) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool ok = fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

// Why the directory holding the socket is not safe for it: it must be a real directory of this
// user that nobody else can write into (so that nobody can swap the socket for a link).
std::string unsafeDirectory(const std::string& path) {
  const std::string dir = path.substr(0, path.rfind('/'));
  struct stat st {};
  if (lstat(dir.empty() ? "/" : dir.c_str(), &st) != 0) return dir + " cannot be read: " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return dir + " is not a directory";
  if (st.st_uid != geteuid()) return dir + " belongs to another user";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return dir + " is writable by other users";
  return "";
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void reply(int fd, const char* line) { (void)!send(fd, line, std::strlen(line), MSG_NOSIGNAL | MSG_DONTWAIT); }

}  // namespace

struct TriggerSocketTap::Listener {
  struct Client {
    int fd = -1;
    std::string input;
    Clock::time_point deadline;
  };

  TriggerSocketTap* owner = nullptr;
  std::string path;
  struct stat socketFile {};
  int listenFd = -1;
  int wakeFd = -1;
  Callbacks callbacks;
  std::thread thread;
  std::atomic<bool> ended{false};
  // Listener's thread only.
  std::vector<Client> clients;
  std::set<std::string> pressed;
  std::map<std::string, Clock::time_point> earlyReleases;

  ~Listener() {
    for (auto& c : clients) close(c.fd);
    if (listenFd >= 0) close(listenFd);
    if (wakeFd >= 0) close(wakeFd);
  }

  void run() {
    pthread_setname_np(pthread_self(), "orlin-hotkeys");
    auto lastCheck = Clock::now();
    for (;;) {
      std::vector<pollfd> fds{{wakeFd, POLLIN, 0}, {listenFd, POLLIN, 0}};
      auto wake = lastCheck + std::chrono::milliseconds(kCheckEveryMs);
      for (const auto& c : clients) {
        fds.push_back({c.fd, POLLIN, 0});
        wake = std::min(wake, c.deadline);
      }
      const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
      const int ready = poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(waitMs, 0) + 1));
      if (ready < 0 && errno != EINTR) break;
      if (fds[0].revents) return;  // stop() asks
      const size_t served = clients.size();
      for (size_t i = served; i-- > 0;) {
        if (fds[2 + i].revents) readFrom(i);
      }
      if (fds[1].revents & POLLIN) acceptAll();
      const auto now = Clock::now();
      std::erase_if(clients, [now](const Client& c) {
        const bool late = c.deadline <= now;
        if (late) close(c.fd);
        return late;
      });
      if (now - lastCheck >= std::chrono::milliseconds(kCheckEveryMs)) {
        lastCheck = now;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !sameFile(st, socketFile)) {
          log("the trigger socket " + path + " was removed; shortcuts from key bindings stop until it is made again");
          break;
        }
      }
    }
    ended = true;
  }

  void acceptAll() {
    for (;;) {
      const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;
      ucred peer{};
      socklen_t length = sizeof peer;
      if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid()) {
        log("a trigger from user " + std::to_string(peer.uid) + " was refused: only the helper's own user may trigger");
        close(fd);
        continue;
      }
      if (clients.size() >= kMaxClients) {
        // Clients are kept in the order they came: the first has waited longest.
        close(clients.front().fd);
        clients.erase(clients.begin());
      }
      clients.push_back({fd, "", Clock::now() + kRequestTime});
    }
  }

  // Reads what client `i` sent; answers and closes it once its line is complete (or too long).
  void readFrom(size_t i) {
    Client& c = clients[i];
    char buffer[kTriggerRequestLimit];
    const ssize_t n = read(c.fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    bool done = n <= 0;
    if (n > 0) c.input.append(buffer, static_cast<size_t>(n));
    const size_t end = c.input.find('\n');
    if (end != std::string::npos) {
      answer(c.fd, c.input.substr(0, end));
      done = true;
    } else if (c.input.size() >= kTriggerRequestLimit) {
      reply(c.fd, "bad request\n");
      done = true;
    }
    if (done) {
      close(c.fd);
      clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }

  void answer(int fd, const std::string& line) {
    bool down = false;
    std::string action;
    if (line.rfind("press ", 0) == 0) {
      down = true;
      action = line.substr(6);
    } else if (line.rfind("release ", 0) == 0) {
      action = line.substr(8);
    } else {
      reply(fd, "bad request\n");
      return;
    }
    if (!owner->knows(action)) {
      reply(fd, "unknown action\n");
      return;
    }
    deliver(action, down);
    reply(fd, "ok\n");
  }

  void deliver(const std::string& action, bool down) {
    const auto now = Clock::now();
    std::erase_if(earlyReleases, [now](const auto& entry) { return now - entry.second > kEarlyRelease; });
    if (!down && !pressed.count(action)) {
      earlyReleases[action] = now;
      return;
    }
    if (down) {
      pressed.insert(action);
    } else {
      pressed.erase(action);
    }
    if (callbacks.onAction) callbacks.onAction(action, down);
    if (down && earlyReleases.erase(action)) deliver(action, false);
  }
};

TriggerSocketTap::TriggerSocketTap(std::optional<std::string> path) : path_(std::move(path)) {}

TriggerSocketTap::~TriggerSocketTap() { stop(); }

void TriggerSocketTap::fail(const std::string& reason) {
  // Retries come every few seconds: say each reason once.
  if (reason != lastFailure_) log("shortcuts from key bindings are off: " + reason);
  lastFailure_ = reason;
}

bool TriggerSocketTap::start(Callbacks callbacks, bool) {
  stop();
  if (!path_) {
    fail("XDG_RUNTIME_DIR is not set, so there is no place for the trigger socket");
    return false;
  }
  const std::string& path = *path_;
  sockaddr_un address;
  if (!addressOf(path, address)) {
    fail("the trigger socket's path is too long: " + path);
    return false;
  }
  if (auto reason = unsafeDirectory(path); !reason.empty()) {
    fail(reason);
    return false;
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      fail(path + " exists and is not a socket");
      return false;
    }
    if (answering(address)) {
      fail("another helper listens at " + path);
      return false;
    }
    unlink(path.c_str());  // left by a helper that is gone
  }

  auto listener = std::make_unique<Listener>();
  listener->owner = this;
  listener->path = path;
  listener->callbacks = std::move(callbacks);
  listener->listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  listener->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Nobody else can write into the directory, so the fresh socket cannot be swapped before the
  // mode is set, and nobody can connect before listen().
  if (listener->listenFd < 0 || listener->wakeFd < 0 ||
      bind(listener->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    fail("cannot make the trigger socket " + path + ": " + std::strerror(errno));
    return false;
  }
  if (chmod(path.c_str(), 0600) != 0 || lstat(path.c_str(), &listener->socketFile) != 0 ||
      listen(listener->listenFd, 16) != 0) {
    fail("cannot listen on the trigger socket " + path + ": " + std::strerror(errno));
    unlink(path.c_str());
    return false;
  }
  Listener* raw = listener.get();
  listener->thread = std::thread([raw] { raw->run(); });
  listener_ = std::move(listener);
  lastFailure_.clear();
  return true;
}

void TriggerSocketTap::stop() {
  if (!listener_) return;
  const uint64_t one = 1;
  (void)!write(listener_->wakeFd, &one, sizeof one);
  listener_->thread.join();
  // Only our own socket is removed, never one that replaced it.
  struct stat st {};
  if (lstat(listener_->path.c_str(), &st) == 0 && sameFile(st, listener_->socketFile))
    unlink(listener_->path.c_str());
  listener_.reset();
}

bool TriggerSocketTap::isRunning() const { return listener_ && !listener_->ended; }

void TriggerSocketTap::setActionShortcuts(const std::vector<ActionShortcut>& shortcuts) {
  std::set<std::string> names;
  for (const auto& s : shortcuts) names.insert(s.action);
  std::lock_guard<std::mutex> lock(namesLock_);
  names_ = std::move(names);
}

bool TriggerSocketTap::knows(const std::string& action) const {
  std::lock_guard<std::mutex> lock(namesLock_);
  return names_.count(action) > 0;
}

}  // namespace orlin::platform
