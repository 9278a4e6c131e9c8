/*
 * One Xlib error handler serves the whole process and sorts errors by connection: a registered
 * display's error is kept as a code that takeLastError hands out once, and the rest pass to the
 * handler found at installation. A single mutex guards the map and the handler state.
 */
#include "platform/linux/x11_desktop_errors.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace orlin::platform::x11 {

namespace {

std::mutex mutex;
std::map<Display*, int> quietDisplays;  // display -> last error code
XErrorHandler previousHandler = nullptr;
bool installed = false;

int handleError(Display* display, XErrorEvent* event) {
  XErrorHandler previous = nullptr;
  {
    std::lock_guard lock(mutex);
    auto it = quietDisplays.find(display);
    if (it != quietDisplays.end()) {
      it->second = event->error_code;
      return 0;
    }
    // Copied so that the lock is released before the call; the earlier handler may then use these
    // functions without deadlocking.
    previous = previousHandler;
  }
  return previous ? previous(display, event) : 0;
}

}  // namespace

Display* openQuietDisplay() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  XInitThreads();
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  std::lock_guard lock(mutex);
  quietDisplays[display] = 0;
  // Installing twice would make handleError its own previous handler, and errors on unregistered
  // displays would recurse without end.
  if (!installed) {
    previousHandler = XSetErrorHandler(handleError);
    installed = true;
  }
  return display;
}

void closeQuietDisplay(Display* display) {
  if (!display) return;
  // Closing can still report errors, so the entry must outlive it, and the mutex must be free
  // because handleError takes it.
  XCloseDisplay(display);
  std::lock_guard lock(mutex);
  quietDisplays.erase(display);
}

int takeLastError(Display* display) {
  std::lock_guard lock(mutex);
  auto it = quietDisplays.find(display);
  if (it == quietDisplays.end()) return 0;
  const int code = it->second;
  it->second = 0;
  return code;
}

}  // namespace orlin::platform::x11
