// The helper's side of the CLIPBOARD selection (and of PRIMARY, when asked): a connection and window of its own and a thread
// that answers the other clients' requests (TARGETS, TIMESTAMP, MULTIPLE, every type of the contents, UTF-8
// text under its usual names, INCR for large data) and counts the selection's changes (XFixes).
// Only that thread ever uses the connection: it opens it, takes the selection when asked, and
// closes it (Xlib connections are not shared between threads here).
#pragma once

#include "platform/clipboard.h"

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace orlin::platform {

struct X11Clipboard::Owner {
 public:
  Owner() = default;
  ~Owner();
  // Starts the thread, which connects; false when no server answers or it lacks XFixes.
  bool start();
  Window window() const { return window_; }
  // The server went away: this owner serves nothing any more.
  bool lost() const;
  // Makes the helper the owner of `contents` (empty: gives the selection up), of PRIMARY too when
  // `primary` (else PRIMARY is given up if the helper has it). Returns once the server has made
  // the change (or the thread did not answer within kCallWait).
  void take(ClipboardContents contents, bool primary);
  ClipboardContents contents();
  // Requests for data of the contents served so far (the type list and timestamp excluded).
  uint64_t contentRequests() const { return contentRequests_; }
  // The selection's changes seen so far, whoever made them, up to date with the server.
  uint64_t changes();

  // While the helper owns CLIPBOARD and a clipboard manager runs: asks the manager to save the
  // contents and serves its requests until it says it has (or kHandOverWait passed). True when
  // the manager answered.
  bool handOver();

  static constexpr std::chrono::milliseconds kCallWait{2000};
  static constexpr std::chrono::milliseconds kHandOverWait{1000};

 private:
  struct Transfer {
    Window requestor;
    Atom property, type;
    std::string data;
    size_t offset = 0;
    double started = 0;
  };
  struct Task {
    std::function<void()> work;
    bool done = false;
  };
  // Runs `work` on the owner's thread and waits for it (at most kCallWait); false when it did not run.
  bool call(std::function<void()> work);
  bool connect();  // owner thread
  void close();    // owner thread
  void runTasks(); // owner thread
  void drainEvents();  // owner thread
  void run();
  void handle(XEvent& event);
  void serve(const XSelectionRequestEvent& request);
  bool answer(Atom selection, Window requestor, Atom target, Atom property);
  // MULTIPLE: each (target, property) pair the requestor listed in `property`; the pairs that
  // could not be answered get None as their target.
  bool answerMultiple(Atom selection, Window requestor, Atom property);
  void continueTransfer(const XPropertyEvent& event);
  const ClipboardEntry* find(const std::string& type, Atom* servedType);
  void wake();

  Display* display_ = nullptr;  // owner thread only
  std::atomic<Window> window_{0};
  int fixesEvent_ = 0;
  Atom clipboard_ = 0, primary_ = 0, targets_ = 0, timestamp_ = 0, incr_ = 0, utf8_ = 0;
  Atom manager_ = 0, saveTargets_ = 0, saveProperty_ = 0, multiple_ = 0, atomPair_ = 0;
  size_t chunk_ = 65536;
  int wakePipe_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> contentRequests_{0};
  std::atomic<uint64_t> changes_{0};
  std::atomic<bool> lost_{false};
  std::thread thread_;
  std::mutex mutex_;  // contents_, owning_, tasks_, the thread's state
  std::condition_variable answered_;
  ClipboardContents contents_;
  bool owning_ = false;
  bool owningPrimary_ = false;
  bool handOverAsked_ = false, handedOver_ = false;
  std::deque<std::shared_ptr<Task>> tasks_;
  std::optional<bool> connected_;  // the thread's answer to start()
  bool ended_ = false;             // the thread has ended
  std::vector<Transfer> transfers_;  // owner thread only
};

}  // namespace orlin::platform
