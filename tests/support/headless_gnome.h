// A real GNOME session for tests: gnome-shell (mutter) headless with one virtual monitor and
// XWayland, run as an unprivileged user with a private home, runtime folder, session bus and
// system bus; xdg-desktop-portal with only GNOME's backends (gnome, gtk, gnome-shell) and the
// AT-SPI bus, both started on demand by the session bus. Every process is stopped by its id when
// the object goes. Usage:
//
//   HeadlessGnome gnome;
//   ASSERT_TRUE(gnome.ok()) << gnome.error();
//   ChildProcess entry = gnome.asUser({"zenity", "--entry"}, gnome.gtkApp());
#pragma once

#include <gio/gio.h>

#include "tests/support/desktop_user_session.h"

namespace orlin::testing {

class HeadlessGnome : public DesktopUserSession {
 public:
  HeadlessGnome();
  ~HeadlessGnome();

  // Options for a native GTK client (GDK_BACKEND=wayland) started with asUser.
  static ChildProcess::Options gtkApp();
  // Allows (or refuses) screenshots for host applications in the permission store, as the answer
  // to GNOME's "Allow screenshots?" question would.
  bool answerScreenshotQuestion(bool allow);
  // Ticks "Allow remote interaction" and presses "Share" in the remote-desktop dialog once it
  // shows, within `seconds`.
  enum class Consent { noDialog, unanswered, given };
  Consent approveRemoteDesktop(double seconds);
  // Whether the window of `app` titled `title` is the active one, as the accessibility tree
  // says (independently of the helper), within `seconds`.
  bool windowActive(const std::string& app, const std::string& title, double seconds);

 private:
  bool start();
  bool plugInKeyboard();
  ChildProcess shell_;
  // The connection that owns the session's keyboard (mutter removes the device when it closes).
  GDBusConnection* keyboardOwner_ = nullptr;
};

}  // namespace orlin::testing
