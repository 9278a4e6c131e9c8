/*
 * Finds the process behind the active window by reading one property of the root window and then
 * one of the window it names. A property that is missing, empty or of another type reads as
 * absent; for the pid, the X server is then asked which client owns the window.
 */
#include "platform/linux/x11/x11_event_tap_front.h"

#include <X11/Xatom.h>
#include <X11/extensions/XRes.h>

namespace orlin::platform::x11 {

namespace {
std::optional<unsigned long> cardinalProperty(Display* d, Window w, const char* name, Atom type) {
  const Atom atom = XInternAtom(d, name, False);
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<unsigned long> value;
  if (XGetWindowProperty(d, w, atom, 0, 1, False, type, &actual, &format, &count, &after, &data) == Success &&
      data && count == 1 && format == 32) {
    // Xlib returns format 32 items as unsigned long, eight bytes each on 64-bit Linux, so reading
    // a uint32_t here would not match the buffer's layout.
    value = *reinterpret_cast<unsigned long*>(data);
  }
  // Xlib can allocate the buffer even for a property with no items, so it is freed whether or not
  // a value was taken.
  if (data) XFree(data);
  return value;
}
}  // namespace

std::optional<Window> activeWindow(Display* d) {
  auto w = cardinalProperty(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (!w || *w == None) return std::nullopt;
  return static_cast<Window>(*w);
}

std::optional<int> windowPid(Display* d, Window w) {
  if (auto pid = cardinalProperty(d, w, "_NET_WM_PID", XA_CARDINAL); pid && *pid > 0) return static_cast<int>(*pid);
  int eventBase = 0, errorBase = 0;
  if (!XResQueryExtension(d, &eventBase, &errorBase)) return std::nullopt;
  XResClientIdSpec spec{w, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  std::optional<int> pid;
  if (XResQueryClientIds(d, 1, &spec, &count, &values) == Success) {
    for (long i = 0; i < count && !pid; ++i) {
      const pid_t p = XResGetClientPid(&values[i]);
      if (p > 0) pid = static_cast<int>(p);
    }
    XResClientIdsDestroy(count, values);
  }
  return pid;
}

std::optional<int> activeWindowPid(Display* d) {
  auto w = activeWindow(d);
  if (!w) return std::nullopt;
  return windowPid(d, *w);
}

}  // namespace orlin::platform::x11
