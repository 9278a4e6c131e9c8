// The CLIPBOARD selection of the X server. Reading converts every target of the current owner
// (large contents arrive in INCR steps) on a connection of its own, at most 2 s in all, and may
// run on any thread; writing makes the helper the owner and serves the contents from its own
// thread until another client takes the selection. The change count follows the XFixes
// selection notices.
#pragma once

#include "platform/clipboard.h"

#include <X11/Xlib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace orlin::platform {

class X11Clipboard final : public Clipboard {
 public:
  X11Clipboard();
  ~X11Clipboard() override;

  // Any thread.
  ClipboardContents read() override;
  std::optional<std::string> readText() override;
  // Main thread.
  void write(ClipboardContents contents) override;
  uint64_t changeCount() override;
  std::optional<uint64_t> contentRequests() override;

 private:
  struct Owner;
  // Connects (again, after the server went away); the owner of the helper's contents, if any.
  bool connect(std::shared_ptr<Owner>* owner = nullptr);
  bool connectLocked(std::shared_ptr<Owner>* owner);  // mutex_ held
  // Counts the selection notices waiting on the change-count connection (mutex_ held).
  void noteEvents();

  std::mutex mutex_;  // the change-count connection and the setup
  Display* reader_ = nullptr;
  Window readerWindow_ = 0;
  int fixesEvent_ = -1;
  Atom clipboard_ = 0;
  uint64_t changes_ = 0;
  std::shared_ptr<Owner> owner_;
};

}  // namespace orlin::platform
