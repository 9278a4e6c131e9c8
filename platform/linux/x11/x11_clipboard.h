// The CLIPBOARD selection of the X server (and PRIMARY while a paste asks for it). Reading
// converts every target of the current owner (large contents arrive in INCR steps) on a
// connection of its own, at most 2 s in all, and may run on any thread; writing makes the helper
// the owner and serves the contents from the owner's thread until another client takes the
// selection. The change count follows the XFixes selection notices, which the owner's thread
// counts. No X connection is used by two threads.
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
  std::optional<std::string> readPrimaryTextOf(int pid) override;
  // Main thread.
  void write(ClipboardContents contents) override;
  void writeWithPrimary(ClipboardContents contents) override;
  uint64_t changeCount() override;
  std::optional<uint64_t> contentRequests() override;
  // Asks the owner of CLIPBOARD_MANAGER (the desktop's clipboard manager) to keep the contents
  // through SAVE_TARGETS, and waits at most Owner::kHandOverWait.
  void handOver() override;

 private:
  struct Owner;
  // The owner (made again after the server went away); false when no server answers. `base`:
  // the changes counted by the owners before it.
  bool connect(std::shared_ptr<Owner>* owner, uint64_t* base = nullptr);

  std::mutex mutex_;  // owner_ and base_
  uint64_t base_ = 0;
  std::shared_ptr<Owner> owner_;
};

}  // namespace orlin::platform
