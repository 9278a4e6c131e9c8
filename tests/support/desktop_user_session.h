// The common ground of the real-desktop fixtures (headless GNOME, headless KDE Plasma): an
// unprivileged user ("nobody") with a private home (holding the well-known folders, Pictures and
// the others, as xdg-user-dirs makes them at login), XDG_RUNTIME_DIR and D-Bus session bus, as a
// person's login session has. The bus runs as that user and also admits root, so the test process
// can watch the desktop (AT-SPI, the permission store) while the desktop, its portals, the
// applications and the helper all run as the user. Every process is stopped by its id (the bus by
// its process group, which holds the services it activated) when the object goes.
#pragma once

#include "tests/support/child_process.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orlin::testing {

class DesktopUserSession {
 public:
  DesktopUserSession();
  ~DesktopUserSession();
  DesktopUserSession(const DesktopUserSession&) = delete;
  DesktopUserSession& operator=(const DesktopUserSession&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  const std::string& home() const { return home_; }
  const std::string& runtimeDir() const { return runtimeDir_; }
  const std::string& busAddress() const { return session_.address; }
  // The temporary folder of the fixture (root's; the user may read it).
  const std::string& directory() const { return dir_->path(); }

  // Another private bus run as the user that admits root (gnome-shell wants a system bus).
  std::string startSystemBus();

  // HOME, XDG_RUNTIME_DIR, XDG_CONFIG_HOME/DATA_HOME/STATE_HOME/CACHE_HOME in the home, the
  // session bus, plus what `set` added.
  std::map<std::string, std::string> env() const;
  void set(const std::string& name, const std::string& value) { extraEnv_[name] = value; }
  // Tells the session bus to start the services it activates with env().
  bool updateActivationEnvironment();

  // Starts `argv` as the user with env() added to `options.env`; DISPLAY and WAYLAND_DISPLAY of
  // the test's own environment are dropped unless env() sets them.
  ChildProcess asUser(const std::vector<std::string>& argv, ChildProcess::Options options = {}) const;
  // Runs `argv` as the user to the end; what it printed on standard output, nullopt on failure.
  std::optional<std::string> runAsUser(const std::vector<std::string>& argv, double seconds = 20) const;

  // Whether the compositor at `socket` answers a Wayland round trip within `seconds`.
  static bool waylandAnswers(const std::string& socket, double seconds);
  // Waits up to `seconds` until the compositor answers round trips briskly (a compositor that has
  // just started may take seconds to answer its first clients, drawing its start-up animation).
  bool waitForBriskCompositor(double seconds) const;

  // The X display of the Xwayland that a child of `compositor` serves (":2"), "" while none.
  static std::string xwaylandDisplayOf(pid_t compositor);
  static uid_t uid();

 protected:
  bool fail(const std::string& why) {
    error_ = why;
    return false;
  }

 private:
  struct Bus {
    ChildProcess daemon;
    std::string address;
  };
  bool startBus(Bus& bus, const std::string& name, bool serviceDirs);
  static void stopBus(Bus& bus);

  std::unique_ptr<TempDir> dir_;
  std::string home_;
  std::string runtimeDir_;
  Bus session_;
  Bus system_;
  std::map<std::string, std::string> extraEnv_;
  std::string error_;
};

// Ends the process group `group` (a desktop and the processes it started): SIGTERM, then SIGKILL
// to what is left after a grace period, waiting until none is left.
void endProcessGroup(pid_t group);

// Waits up to `seconds` for `condition`, polling every 100 ms.
bool waitUntil(const std::function<bool()>& condition, double seconds);

}  // namespace orlin::testing
