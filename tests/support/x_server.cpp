#include "tests/support/x_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orlin::testing {

namespace {

// An openbox configuration with no key or mouse bindings, so that the window manager grabs
// nothing a test may want to grab.
constexpr const char* kOpenboxConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <keyboard></keyboard>
  <mouse></mouse>
</openbox_config>
)";

}  // namespace

XServer::XServer(const Options& options) : dir_(std::make_unique<TempDir>()) {
  if (dir_->path().empty()) {
    error_ = "no temporary directory";
    return;
  }
  if (!startXvfb(options)) return;
  if (options.windowManager && !startWindowManager()) return;
  if (options.sessionBus) startSessionBus();
}

XServer::~XServer() {
  bus_ = SessionBus();
  windowManager_.stop();
  xvfb_.stop();
}

bool XServer::startXvfb(const Options& options) {
  ChildProcess::Options o;
  o.pipeStdout = true;
  o.quiet = true;
  const std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
  std::vector<std::string> argv = {"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"};
  if (!options.resetsWhenIdle) argv.push_back("-noreset");
  xvfb_ = ChildProcess(argv, o);
  if (!xvfb_.started()) {
    error_ = "Xvfb did not start";
    return false;
  }
  const std::string number = readLineFrom(xvfb_.stdoutFd(), 20);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    error_ = "Xvfb reported no display";
    return false;
  }
  display_ = ":" + number;
  return true;
}

bool XServer::startWindowManager() {
  const std::string config = dir_->path() + "/openbox-rc.xml";
  std::ofstream(config) << kOpenboxConfig;
  ChildProcess::Options o;
  o.env = env();
  o.quiet = true;
  windowManager_ = ChildProcess({"openbox", "--sm-disable", "--config-file", config}, o);
  if (!windowManager_.started() || !waitForWindowManager(20)) {
    error_ = "openbox did not take the display";
    return false;
  }
  return true;
}

// The window manager is ready when the root window names its check window.
bool XServer::waitForWindowManager(double seconds) {
  Display* d = XOpenDisplay(display_.c_str());
  if (!d) return false;
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  bool ready = false;
  while (!ready && std::chrono::steady_clock::now() < deadline) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data && count == 1) {
      ready = true;
    }
    if (data) XFree(data);
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XCloseDisplay(d);
  return ready;
}

bool XServer::startSessionBus() {
  if (bus_.ok()) return true;
  bus_ = SessionBus(dir_->path(), env());
  if (!bus_.ok() && error_.empty()) error_ = "the session bus did not start";
  return bus_.ok();
}

std::map<std::string, std::string> XServer::env() const {
  std::map<std::string, std::string> vars{{"DISPLAY", display_}};
  if (bus_.ok()) vars["DBUS_SESSION_BUS_ADDRESS"] = bus_.address();
  // Applications started on this desktop keep their settings, autosaves and caches in it, never in
  // the home of whoever runs the tests (an editor killed at the end would otherwise greet the next
  // run with a restore question).
  vars["HOME"] = dir_->path();
  vars["XDG_CONFIG_HOME"] = dir_->path() + "/config";
  vars["XDG_CACHE_HOME"] = dir_->path() + "/cache";
  vars["XDG_DATA_HOME"] = dir_->path() + "/data";
  vars["XDG_STATE_HOME"] = dir_->path() + "/state";
  return vars;
}

void XServer::exportToThisProcess() const {
  setenv("DISPLAY", display_.c_str(), 1);
  if (bus_.ok()) setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
}

}  // namespace orlin::testing
