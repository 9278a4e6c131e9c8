#include "platform/linux/x11/x11_selection_reader.h"

#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11/x11_event_tap_front.h"

#include <algorithm>
#include <cstdint>
#include <poll.h>

namespace orlin::platform::x11 {

namespace {

// The whole property as bytes (format 8), or the 32-bit items as longs' low 32 bits.
bool readProperty(Display* display, Window window, Atom property, Atom* type, int* format, std::string* data) {
  unsigned long items = 0, after = 0;
  unsigned char* bytes = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 0x1FFFFFFF, True, AnyPropertyType, type, format, &items, &after,
                         &bytes) != Success)
    return false;
  data->clear();
  if (bytes) {
    if (*format == 8) {
      data->assign(reinterpret_cast<char*>(bytes), items);
    } else if (*format == 32) {
      const long* longs = reinterpret_cast<const long*>(bytes);
      for (unsigned long i = 0; i < items; ++i) {
        const uint32_t v = static_cast<uint32_t>(longs[i]);
        data->append(reinterpret_cast<const char*>(&v), 4);
      }
    } else if (*format == 16) {
      data->assign(reinterpret_cast<char*>(bytes), items * 2);
    }
    XFree(bytes);
  }
  return true;
}

}  // namespace

SelectionReader::SelectionReader(Clock::time_point deadline, const char* selection)
    : deadline_(deadline), selectionName_(selection) {}

SelectionReader::~SelectionReader() {
  if (!display_) return;
  if (window_ && !isLost(display_)) XDestroyWindow(display_, window_);
  closeConnection(display_);
}

bool SelectionReader::open() {
  display_ = openConnection();
  if (!display_) return false;
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(display_, window_, PropertyChangeMask);
  clipboard_ = atom(selectionName_);
  property_ = atom("ORLIN_CLIPBOARD_READ");
  incr_ = atom("INCR");
  return !isLost(display_);
}

Atom SelectionReader::atom(const char* name) { return XInternAtom(display_, name, False); }

std::string SelectionReader::atomName(Atom atom) {
  char* name = XGetAtomName(display_, atom);
  takeErrors(display_);
  if (!name) return "";
  std::string out = name;
  XFree(name);
  return out;
}

Window SelectionReader::owner() {
  const Window w = XGetSelectionOwner(display_, clipboard_);
  return isLost(display_) ? None : w;
}

std::optional<int> SelectionReader::ownerPid() {
  const Window w = owner();
  if (w == None) return std::nullopt;
  auto pid = x11::windowPid(display_, w);
  takeErrors(display_);
  return isLost(display_) ? std::nullopt : pid;
}

template <typename Match>
bool SelectionReader::waitFor(Match match, Clock::time_point until, XEvent* out) {
  until = std::min(until, deadline_);
  while (!isLost(display_)) {
    while (XPending(display_) > 0) {
      XNextEvent(display_, out);
      if (match(*out)) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{ConnectionNumber(display_), POLLIN, 0};
    poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
  }
  return false;
}

std::optional<std::string> SelectionReader::convert(Atom target, double answerWithin, int wantedFormat) {
  if (pastDeadline() || isLost(display_)) return std::nullopt;
  XDeleteProperty(display_, window_, property_);
  XConvertSelection(display_, clipboard_, target, property_, window_, CurrentTime);
  XFlush(display_);
  const auto answerBy = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(answerWithin));
  XEvent event;
  // Only the answer to this request counts: a late answer to an earlier one names its own target.
  auto isAnswer = [&](const XEvent& e) {
    return e.type == SelectionNotify && e.xselection.requestor == window_ && e.xselection.selection == clipboard_ &&
           e.xselection.target == target && (e.xselection.property == property_ || e.xselection.property == None);
  };
  if (!waitFor(isAnswer, answerBy, &event)) return std::nullopt;
  if (event.xselection.property == None) return std::nullopt;

  Atom type = None;
  int format = 0;
  std::string data;
  if (!readProperty(display_, window_, property_, &type, &format, &data) || isLost(display_)) return std::nullopt;
  if (type == incr_) {
    // The owner sends the data in chunks, each when we have deleted the previous one.
    std::string whole;
    while (true) {
      auto isChunk = [&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == window_ && e.xproperty.atom == property_ &&
               e.xproperty.state == PropertyNewValue;
      };
      if (!waitFor(isChunk, deadline_, &event)) return std::nullopt;
      std::string chunk;
      if (!readProperty(display_, window_, property_, &type, &format, &chunk) || isLost(display_)) return std::nullopt;
      if (chunk.empty()) break;
      whole += chunk;
    }
    data = std::move(whole);
  }
  if (format != wantedFormat) return std::nullopt;
  return data;
}

}  // namespace orlin::platform::x11
