// Another application owning CLIPBOARD that answers as a test scripts it: each target with its
// data after a delay, never, or in INCR chunks that trickle in slowly. Its own connection and
// thread; stopped when the object goes.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace orlin::testing {

// Owns CLIPBOARD on its own X connection and serves requests from a map of target names to
// scripted answers. The constructor takes the selection and then starts the thread; run collects
// requests into a pending list and goes over it about every 10 ms, answering those that are due.
// notify tells the requestor the outcome. The destructor stops the thread before it closes the
// connection.
class ScriptedClipboardOwner {
 public:
  struct Answer {
    std::string data;
    double delay = 0;          // seconds before the answer goes out
    bool never = false;        // no answer at all
    bool trickle = false;      // INCR, one chunk of `data` per `delay` seconds, forever
  };

  explicit ScriptedClipboardOwner(std::map<std::string, Answer> answers) : answers_(std::move(answers)) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    // Waits until the server has handled the ownership request, so a reader that starts after the
    // constructor finds this owner.
    XSync(display_, False);
    thread_ = std::thread([this] { run(); });
  }
  ~ScriptedClipboardOwner() {
    // run uses display_ until it sees stop_, so the join must come before XCloseDisplay. Without a
    // display no thread was started, and there is nothing to join.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ && XGetSelectionOwner(display_, clipboard_) == window_; }

 private:
  struct Pending {
    XSelectionRequestEvent request;
    // Arrival time of the request; for a trickling answer, the time of its latest step.
    std::chrono::steady_clock::time_point at;
    bool incrStarted = false;
  };

  void run() {
    const Atom targets = XInternAtom(display_, "TARGETS", False);
    const Atom incr = XInternAtom(display_, "INCR", False);
    std::vector<Pending> pending;
    while (!stop_) {
      while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type != SelectionRequest) continue;
        pending.push_back({e.xselectionrequest, std::chrono::steady_clock::now(), false});
      }
      const auto now = std::chrono::steady_clock::now();
      // erase returns the next entry, so only the branches that keep a request advance the
      // iterator.
      for (auto it = pending.begin(); it != pending.end();) {
        const XSelectionRequestEvent& r = it->request;
        char* name = XGetAtomName(display_, r.target);
        const std::string target = name ? name : "";
        if (name) XFree(name);
        // Answered at once with every scripted type, including those marked never, so a reader can
        // be led to ask for data that does not come.
        if (r.target == targets) {
          std::vector<Atom> list = {targets};
          for (const auto& [type, answer] : answers_) list.push_back(XInternAtom(display_, type.c_str(), False));
          XChangeProperty(display_, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
          notify(r, r.property);
          it = pending.erase(it);
          continue;
        }
        auto found = answers_.find(target);
        if (found == answers_.end()) {
          // A property of None is the refusal in the selection protocol, so the reader need not
          // wait for a timeout.
          notify(r, None);
          it = pending.erase(it);
          continue;
        }
        const Answer& a = found->second;
        // Requests that are not due stay in the list and are looked at again on the next pass, so
        // a slow answer does not hold up the others.
        if (a.never || now - it->at < std::chrono::duration<double>(a.delay)) {
          ++it;
          continue;
        }
        if (a.trickle) {
          // One chunk per delay, whether or not the reader asked for it: it never ends.
          if (!it->incrStarted) {
            // INCR announces a lower bound of the size, here 1073741824 bytes. It is a long
            // because Xlib reads format 32 data as longs.
            long size = 1 << 30;
            XChangeProperty(display_, r.requestor, r.property, incr, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&size), 1);
            notify(r, r.property);
            it->incrStarted = true;
          } else {
            // Appending keeps a chunk the reader has not yet taken. No further notify is sent: the
            // reader learns of chunks by the property changing.
            XChangeProperty(display_, r.requestor, r.property, XInternAtom(display_, target.c_str(), False), 8,
                            PropModeAppend, reinterpret_cast<const unsigned char*>(a.data.data()),
                            static_cast<int>(a.data.size()));
          }
          // Restarts the delay, so the first chunk follows the announcement by one delay and each
          // later one follows its predecessor.
          it->at = now;
          ++it;
          continue;
        }
        XChangeProperty(display_, r.requestor, r.property, XInternAtom(display_, target.c_str(), False), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(a.data.data()),
                        static_cast<int>(a.data.size()));
        notify(r, r.property);
        it = pending.erase(it);
      }
      XFlush(display_);
      pollfd p{ConnectionNumber(display_), POLLIN, 0};
      // The 10 ms limit lets the loop check stop_ and due answers even when no event arrives.
      poll(&p, 1, 10);
    }
  }

  // Selection, target and time are copied from the request so that the requestor can match the
  // reply to it.
  void notify(const XSelectionRequestEvent& r, Atom property) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.property = property;
    reply.xselection.time = r.time;
    XSendEvent(display_, r.requestor, False, NoEventMask, &reply);
  }

  std::map<std::string, Answer> answers_;
  Display* display_ = nullptr;
  Window window_ = 0;
  Atom clipboard_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace orlin::testing
