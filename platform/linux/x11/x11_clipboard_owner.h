// The helper's side of the CLIPBOARD selection while it owns it: a connection and window of its
// own and a thread that answers the other clients' requests (TARGETS, TIMESTAMP, every type of
// the contents, UTF-8 text under its usual names, INCR for large data).
#pragma once

#include "platform/clipboard.h"

#include <X11/Xlib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace orlin::platform {

struct X11Clipboard::Owner {
 public:
  Owner() = default;
  ~Owner();
  bool start();
  Window window() const { return window_; }
  // The server went away: this owner serves nothing any more.
  bool lost() const;
  // Makes the helper the owner of `contents` (empty: gives the selection up). Returns once the
  // server has made the change.
  void take(ClipboardContents contents);
  ClipboardContents contents();
  // Requests for data of the contents served so far (the type list and timestamp excluded).
  uint64_t contentRequests() const { return contentRequests_; }

 private:
  struct Transfer {
    Window requestor;
    Atom property, type;
    std::string data;
    size_t offset = 0;
    double started = 0;
  };
  void run();
  void handle(XEvent& event);
  void serve(const XSelectionRequestEvent& request);
  bool answer(Window requestor, Atom target, Atom property);
  void continueTransfer(const XPropertyEvent& event);
  const ClipboardEntry* find(const std::string& type, Atom* servedType);
  void wake();

  Display* display_ = nullptr;
  Window window_ = 0;
  Atom clipboard_ = 0, targets_ = 0, timestamp_ = 0, incr_ = 0, utf8_ = 0;
  size_t chunk_ = 65536;
  int wakePipe_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> contentRequests_{0};
  std::thread thread_;
  std::mutex mutex_;  // contents_ and owning_; the X calls are Xlib-locked
  ClipboardContents contents_;
  bool owning_ = false;
  std::vector<Transfer> transfers_;  // owner thread only
};

}  // namespace orlin::platform
