#include "platform/linux/x11/x11_connection.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace orlin::platform::x11 {

namespace {

struct ConnectionState {
  uint64_t id = 0;  // tells a connection from a later one that got the same address
  Errors errors;
  bool lost = false;
};

std::mutex mutex;
std::map<Display*, ConnectionState> connections;
uint64_t nextId = 1;
XErrorHandler previousErrorHandler = nullptr;

// Protocol errors on our connections are expected (windows vanish while they are read, another
// client holds a grab); errors on connections of others go to the handler installed before.
int onError(Display* display, XErrorEvent* event) {
  XErrorHandler previous = nullptr;
  {
    std::lock_guard lock(mutex);
    auto it = connections.find(display);
    if (it != connections.end()) {
      it->second.errors.lastCode = event->error_code;
      ++it->second.errors.count;
      return 0;
    }
    previous = previousErrorHandler;
  }
  return previous ? previous(display, event) : 0;
}

// Called first when a server goes away; Xlib then calls the connection's exit handler. Returning
// here (instead of exiting as the default does) is what lets the exit handler decide.
int onIOError(Display*) { return 0; }

// The connection's exit handler: marks it dead and returns. Xlib then fails the call in
// progress and every later call on the connection.
void onConnectionLost(Display* display, void*) {
  std::lock_guard lock(mutex);
  auto it = connections.find(display);
  if (it != connections.end()) it->second.lost = true;
}

void installHandlersOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    previousErrorHandler = XSetErrorHandler(onError);
    XSetIOErrorHandler(onIOError);
  });
}

// A server started without -noreset (a bare Xvfb or xinit session, with no window manager or
// other client) resets itself each time its last client disconnects, and refuses connections
// while it does. The helper's short-lived connections (a permission probe, then the listener)
// would then race that reset. One idle connection per display, held for as long as its server
// lives, keeps the server from ever seeing its last client go.
std::mutex anchorMutex;
std::map<std::string, Display*> anchors;

// Anchors of servers that went away. Xlib is never called on them again: closing one through
// Xlib would run its I/O error path, which unlocks the display's lock twice; the socket is closed
// and the small Display record kept (in a list never destroyed, so it stays reachable to the end).
std::vector<Display*>& retiredAnchors = *new std::vector<Display*>;

// An anchor reads nothing, so an end of file on it means its server is gone. Events the server
// sends every client (a keyboard mapping change) are data, not an end.
bool anchorAlive(Display* anchor) {
  pollfd entry{ConnectionNumber(anchor), POLLIN, 0};
  if (::poll(&entry, 1, 0) == 0) return true;
  if (entry.revents & (POLLHUP | POLLERR)) return false;
  char byte = 0;
  return ::recv(ConnectionNumber(anchor), &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

void retireAnchor(Display* anchor) {
  {
    std::lock_guard stateLock(mutex);
    connections.erase(anchor);
  }
  ::close(ConnectionNumber(anchor));
  retiredAnchors.push_back(anchor);
}

void holdServer(const std::string& target) {
  std::lock_guard lock(anchorMutex);
  Display*& anchor = anchors[target];
  if (anchor && anchorAlive(anchor)) return;
  if (anchor) {
    retireAnchor(anchor);
    anchor = nullptr;
  }
  anchor = XOpenDisplay(target.c_str());
  if (!anchor) return;
  {
    std::lock_guard stateLock(mutex);
    connections[anchor] = ConnectionState{nextId++, {}, false};
  }
  XSetIOErrorExitHandler(anchor, onConnectionLost, nullptr);
}

}  // namespace

Display* openConnection(const std::optional<std::string>& name) {
  std::string target;
  if (name) {
    target = *name;
  } else if (const char* env = std::getenv("DISPLAY")) {
    target = env;
  }
  if (target.empty()) return nullptr;
  installHandlersOnce();
  Display* display = XOpenDisplay(target.c_str());
  if (!display) return nullptr;
  {
    std::lock_guard lock(mutex);
    connections[display] = ConnectionState{nextId++, {}, false};
  }
  XSetIOErrorExitHandler(display, onConnectionLost, nullptr);
  // Opened while `display` is open, so the server cannot reset in between.
  holdServer(target);
  return display;
}

void closeConnection(Display* display) {
  if (!display) return;
  uint64_t id = 0;
  {
    std::lock_guard lock(mutex);
    auto it = connections.find(display);
    if (it != connections.end()) id = it->second.id;
  }
  // Errors of the requests still queued are booked to the connection while it closes.
  XCloseDisplay(display);
  std::lock_guard lock(mutex);
  auto it = connections.find(display);
  if (it != connections.end() && it->second.id == id) connections.erase(it);
}

Errors takeErrors(Display* display) {
  std::lock_guard lock(mutex);
  auto it = connections.find(display);
  if (it == connections.end()) return {};
  const Errors errors = it->second.errors;
  it->second.errors = {};
  return errors;
}

bool isLost(Display* display) {
  std::lock_guard lock(mutex);
  auto it = connections.find(display);
  return it != connections.end() && it->second.lost;
}

}  // namespace orlin::platform::x11
