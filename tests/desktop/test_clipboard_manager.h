// A clipboard manager as freedesktop's clipboard manager specification describes one: it owns
// CLIPBOARD_MANAGER, and when an application that owns CLIPBOARD converts CLIPBOARD_MANAGER to
// SAVE_TARGETS, it reads every target of CLIPBOARD, takes CLIPBOARD itself and serves the copy,
// then answers the request. Its own connection and thread; stopped when the object goes.
#pragma once

#include "platform/linux/x11/x11_clipboard.h"
#include "tests/desktop/scripted_clipboard_owner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <poll.h>
#include <thread>

namespace orlin::testing {

class TestClipboardManager {
 public:
  TestClipboardManager() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    manager_ = XInternAtom(display_, "CLIPBOARD_MANAGER", False);
    XSetSelectionOwner(display_, manager_, window_, CurrentTime);
    XSync(display_, False);
    thread_ = std::thread([this] { run(); });
  }
  ~TestClipboardManager() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ && XGetSelectionOwner(display_, manager_) == window_; }
  int saves() const { return saves_; }

 private:
  void run() {
    const Atom saveTargets = XInternAtom(display_, "SAVE_TARGETS", False);
    while (!stop_) {
      while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type != SelectionRequest) continue;
        const XSelectionRequestEvent r = e.xselectionrequest;
        Atom property = None;
        if (r.selection == manager_ && r.target == saveTargets) {
          // The application waits, serving the reads, until the answer below.
          platform::ClipboardContents contents = store_.read();
          if (!contents.empty()) {
            store_.write(std::move(contents));
            ++saves_;
          }
          property = r.property;
        }
        answerSelectionRequest(display_, r, property);
        XFlush(display_);
      }
      pollfd p{ConnectionNumber(display_), POLLIN, 0};
      poll(&p, 1, 10);
    }
  }

  Display* display_ = nullptr;
  Window window_ = 0;
  Atom manager_ = 0;
  platform::X11Clipboard store_;  // reads the application's contents and serves the copy
  std::atomic<int> saves_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace orlin::testing
