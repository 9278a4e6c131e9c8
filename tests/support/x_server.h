// A private X desktop for tests: Xvfb on a free display with the openbox window manager (which
// keeps _NET_ACTIVE_WINDOW and the stacking list), and, on request, a private D-Bus session bus
// on which AT-SPI is activated on demand. Every process is stopped by its pid when the object
// goes. Usage:
//
//   XServer x;                       // Xvfb + openbox
//   ASSERT_TRUE(x.ok()) << x.error();
//   ChildProcess app({"xmessage", "hi"}, {.env = x.env()});
//
//   XServer x({.sessionBus = true});  // also a session bus; env() carries its address
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/session_bus.h"

#include <map>
#include <memory>
#include <string>

namespace orlin::testing {

class XServer {
 public:
  struct Options {
    bool windowManager = true;  // start openbox (with no key or mouse bindings of its own)
    bool sessionBus = false;    // start a private D-Bus session bus (for AT-SPI)
    // Let the server reset itself whenever its last client disconnects, as a bare Xvfb or xinit
    // session does (tests otherwise run it with -noreset).
    bool resetsWhenIdle = false;
    int width = 1280, height = 800;
  };

  XServer() : XServer(Options{}) {}
  explicit XServer(const Options& options);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // True when everything asked for is up and answering.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // The display name, e.g. ":7".
  const std::string& display() const { return display_; }
  // The variables a client of this desktop needs: DISPLAY, and DBUS_SESSION_BUS_ADDRESS when a
  // session bus runs. Pass them to ChildProcess::Options::env.
  std::map<std::string, std::string> env() const;
  // Sets the same variables in this test process (for in-process clients). Call it before
  // starting threads.
  void exportToThisProcess() const;

  // Starts the session bus later, if it was not asked for in the options. True when it runs.
  bool startSessionBus();
  const std::string& sessionBusAddress() const { return bus_.address(); }

 private:
  bool startXvfb(const Options& options);
  bool startWindowManager();
  bool waitForWindowManager(double seconds);

  std::unique_ptr<TempDir> dir_;
  ChildProcess xvfb_;
  ChildProcess windowManager_;
  SessionBus bus_;
  std::string display_;
  std::string error_;
};

}  // namespace orlin::testing
