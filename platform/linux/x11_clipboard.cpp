#include "platform/linux/x11_clipboard.h"

#include "platform/linux/x11_clipboard_owner.h"
#include "platform/linux/x11_desktop_errors.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <poll.h>

namespace orlin::platform {

namespace {

constexpr double kTargetTimeout = 0.5;   // one conversion by the owner
constexpr double kReadBudget = 2.0;      // every target of one read together
constexpr double kIncrStepTimeout = 1.0;  // one INCR chunk

using Clock = std::chrono::steady_clock;

bool isMetaTarget(const std::string& name) {
  return name == "TARGETS" || name == "TIMESTAMP" || name == "MULTIPLE" || name == "SAVE_TARGETS" ||
         name == "DELETE" || name == "INSERT_SELECTION" || name == "INSERT_PROPERTY" || name == "_NET_WM_NAME" ||
         name.empty();
}

std::string latin1ToUtf8(const std::string& in) {
  std::string out;
  for (unsigned char c : in) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The whole property as bytes (format 8), or the 32-bit items as longs' low 32 bits.
bool readProperty(Display* display, Window window, Atom property, bool remove, Atom* type, int* format, std::string* data) {
  unsigned long items = 0, after = 0;
  unsigned char* bytes = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 0x1FFFFFFF, remove ? True : False, AnyPropertyType, type,
                         format, &items, &after, &bytes) != Success)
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

X11Clipboard::X11Clipboard() = default;

X11Clipboard::~X11Clipboard() {
  owner_.reset();
  if (reader_) {
    XDestroyWindow(reader_, readerWindow_);
    x11::closeQuietDisplay(reader_);
  }
}

bool X11Clipboard::connect() {
  if (reader_) return true;
  reader_ = x11::openQuietDisplay();
  if (!reader_) return false;
  int fixesError = 0;
  if (!XFixesQueryExtension(reader_, &fixesEvent_, &fixesError)) {
    x11::closeQuietDisplay(reader_);
    reader_ = nullptr;
    return false;
  }
  readerWindow_ = XCreateSimpleWindow(reader_, DefaultRootWindow(reader_), -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(reader_, readerWindow_, PropertyChangeMask);
  clipboard_ = XInternAtom(reader_, "CLIPBOARD", False);
  property_ = XInternAtom(reader_, "ORLIN_CLIPBOARD_READ", False);
  XFixesSelectSelectionInput(reader_, readerWindow_, clipboard_,
                             XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  XSync(reader_, False);
  owner_ = std::make_unique<Owner>();
  if (!owner_->start()) owner_.reset();
  return true;
}

void X11Clipboard::noteEvent(const XEvent& event) {
  if (event.type == fixesEvent_ + XFixesSelectionNotify) ++changes_;
}

bool X11Clipboard::waitFor(const std::function<bool(const XEvent&)>& match, double seconds, XEvent* out) {
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  while (true) {
    while (XPending(reader_) > 0) {
      XEvent event;
      XNextEvent(reader_, &event);
      noteEvent(event);
      if (match(event)) {
        if (out) *out = event;
        return true;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{ConnectionNumber(reader_), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left));
  }
}

std::optional<std::string> X11Clipboard::convert(Atom target, double seconds, int wantedFormat) {
  XDeleteProperty(reader_, readerWindow_, property_);
  XConvertSelection(reader_, clipboard_, target, property_, readerWindow_, CurrentTime);
  XFlush(reader_);
  XEvent event;
  const Window window = readerWindow_;
  if (!waitFor([&](const XEvent& e) { return e.type == SelectionNotify && e.xselection.requestor == window; }, seconds,
               &event))
    return std::nullopt;
  if (event.xselection.property == None) return std::nullopt;

  Atom type = None;
  int format = 0;
  std::string data;
  if (!readProperty(reader_, readerWindow_, property_, true, &type, &format, &data)) return std::nullopt;
  if (type == XInternAtom(reader_, "INCR", False)) {
    // The owner sends the data in chunks, each when we have deleted the previous one.
    std::string whole;
    while (true) {
      const Atom property = property_;
      if (!waitFor(
              [&](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == property &&
                       e.xproperty.state == PropertyNewValue;
              },
              kIncrStepTimeout, nullptr))
        return std::nullopt;
      std::string chunk;
      if (!readProperty(reader_, readerWindow_, property_, true, &type, &format, &chunk)) return std::nullopt;
      if (chunk.empty()) break;
      whole += chunk;
    }
    data = std::move(whole);
  }
  if (format != wantedFormat) return std::nullopt;
  return data;
}

bool X11Clipboard::weOwn() {
  return owner_ && XGetSelectionOwner(reader_, clipboard_) == owner_->window();
}

ClipboardContents X11Clipboard::read() {
  if (!connect()) return {};
  if (weOwn()) return owner_->contents();
  if (XGetSelectionOwner(reader_, clipboard_) == None) return {};

  const auto started = Clock::now();
  auto targets = convert(XInternAtom(reader_, "TARGETS", False), kTargetTimeout, 32);
  if (!targets) return {};
  ClipboardContents contents;
  for (size_t i = 0; i + 4 <= targets->size(); i += 4) {
    uint32_t atom = 0;
    std::memcpy(&atom, targets->data() + i, 4);
    char* name = XGetAtomName(reader_, atom);
    if (!name) continue;
    const std::string type = name;
    XFree(name);
    if (isMetaTarget(type)) continue;
    const double spent = std::chrono::duration<double>(Clock::now() - started).count();
    if (spent >= kReadBudget) break;
    if (auto data = convert(atom, std::min(kTargetTimeout, kReadBudget - spent))) contents.push_back({type, std::move(*data)});
  }
  return contents;
}

std::optional<std::string> X11Clipboard::readText() {
  if (!connect()) return std::nullopt;
  if (weOwn()) {
    for (const auto& entry : owner_->contents())
      if (entry.type == kPlainText || entry.type == "text/plain;charset=utf-8") return entry.data;
    return std::nullopt;
  }
  if (XGetSelectionOwner(reader_, clipboard_) == None) return std::nullopt;
  if (auto text = convert(XInternAtom(reader_, kPlainText, False), kTargetTimeout)) return text;
  if (auto text = convert(XInternAtom(reader_, "text/plain;charset=utf-8", False), kTargetTimeout)) return text;
  if (auto text = convert(XA_STRING, kTargetTimeout)) return latin1ToUtf8(*text);
  return std::nullopt;
}

void X11Clipboard::write(ClipboardContents contents) {
  if (!connect() || !owner_) return;
  owner_->take(std::move(contents));
}

uint64_t X11Clipboard::changeCount() {
  if (!connect()) return changes_;
  XSync(reader_, False);
  waitFor([](const XEvent&) { return false; }, 0, nullptr);
  return changes_;
}

}  // namespace orlin::platform
