// The CLIPBOARD selection of the X server. Reading converts every target of the current owner
// (large contents arrive in INCR steps); writing makes the helper the owner and serves the
// contents from its own thread until another client takes the selection. The change count
// follows the XFixes selection notices.
#pragma once

#include "platform/clipboard.h"

#include <X11/Xlib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace orlin::platform {

class X11Clipboard final : public Clipboard {
 public:
  X11Clipboard();
  ~X11Clipboard() override;

  // Main thread.
  ClipboardContents read() override;
  std::optional<std::string> readText() override;
  void write(ClipboardContents contents) override;
  uint64_t changeCount() override;

 private:
  struct Owner;
  bool connect();
  bool waitFor(const std::function<bool(const XEvent&)>& match, double seconds, XEvent* out);
  void noteEvent(const XEvent& event);
  // The owner's data for `target` in the given property format (8: bytes, 32: 4-byte items).
  std::optional<std::string> convert(Atom target, double seconds, int wantedFormat = 8);
  bool weOwn();

  Display* reader_ = nullptr;
  Window readerWindow_ = 0;
  int fixesEvent_ = -1;
  Atom clipboard_ = 0, property_ = 0;
  uint64_t changes_ = 0;
  std::unique_ptr<Owner> owner_;
};

}  // namespace orlin::platform
