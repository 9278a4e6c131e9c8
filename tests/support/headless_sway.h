// A private Wayland desktop for tests: a headless sway (software rendering, no input devices)
// with its own runtime directory and, on request, a private D-Bus session bus. sway refuses to
// run as root, so it runs as the unprivileged user "nobody"; the test process (root) still
// connects to its socket, and `asCompositorUser` starts a client as that user (as the commands
// of sway's own key bindings run). Every process is stopped by its pid when the object goes.
// Usage:
//
//   HeadlessSway sway;                                  // sway alone
//   ASSERT_TRUE(sway.ok()) << sway.error();
//   ChildProcess term({"foot"}, {.env = sway.env()});  // a native Wayland client
//   sway.waitForWindow("foot", 20);
//
//   HeadlessSway sway({.config = "bindsym ctrl+1 exec ...", .sessionBus = true});
//   HeadlessSway sway({.config = kSwaybarWithATray, .sessionBus = true, .busForEveryUser = true});
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/session_bus.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orlin::testing {

// A bar whose tray is the status area for the session bus's items: swaybar, started by sway with
// its environment (the session bus open to every user, so that swaybar may join it).
inline constexpr const char* kSwaybarWithATray = "bar {\n  tray_output *\n}\n";

class HeadlessSway {
 public:
  struct Options {
    std::string config;       // extra lines for sway's configuration
    bool sessionBus = false;  // also a private D-Bus session bus
    bool busForEveryUser = false;  // which the compositor's user joins too (swaybar, for its tray)
    bool xwayland = false;    // let X11 clients in through XWayland
  };

  HeadlessSway() : HeadlessSway(Options{}) {}
  explicit HeadlessSway(const Options& options);
  ~HeadlessSway();
  HeadlessSway(const HeadlessSway&) = delete;
  HeadlessSway& operator=(const HeadlessSway&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // The private runtime directory (owned by the compositor's user) and the socket's name in it.
  const std::string& runtimeDir() const { return runtimeDir_; }
  const std::string& waylandDisplay() const { return waylandDisplay_; }
  // WAYLAND_DISPLAY, XDG_RUNTIME_DIR, SWAYSOCK, XDG_SESSION_TYPE=wayland, the session bus's
  // address when one runs; DISPLAY is removed from clients started with `clientOptions`.
  std::map<std::string, std::string> env() const;
  // Options for a client of this desktop: env() set and DISPLAY unset.
  ChildProcess::Options clientOptions() const;

  // Starts `argv` as the compositor's unprivileged user with this desktop's environment.
  ChildProcess asCompositorUser(const std::vector<std::string>& argv, ChildProcess::Options options) const;

  // What wl-paste prints for the clipboard's `type`, or nullopt when it fails.
  std::optional<std::string> clipboard(const std::string& type) const;

  // Runs swaymsg with `args` and returns what it printed ("" on failure).
  std::string swaymsg(const std::vector<std::string>& args) const;
  // Waits until a window whose app id (or X11 class) or title contains `text` is mapped.
  bool waitForWindow(const std::string& text, double seconds) const;
  // The user id that the compositor runs as.
  static uid_t compositorUid();

 private:
  bool start(const Options& options);

  std::unique_ptr<TempDir> dir_;
  std::string runtimeDir_;
  std::string waylandDisplay_;
  std::string swaySocket_;
  ChildProcess sway_;
  SessionBus bus_;
  std::string error_;
};

}  // namespace orlin::testing
