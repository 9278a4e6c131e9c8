#include "tests/support/headless_gnome.h"

#include "tests/support/accessibility_tree.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace orlin::testing {

namespace {

constexpr const char* kPortalApp = "xdg-desktop-portal-gnome";
constexpr const char* kGnomePortalFiles = "/usr/share/xdg-desktop-portal/portals";

}  // namespace

HeadlessGnome::HeadlessGnome() {
  if (ok() && !start()) shell_.stop();
}

HeadlessGnome::~HeadlessGnome() {
  if (keyboardOwner_) {
    g_dbus_connection_close_sync(keyboardOwner_, nullptr, nullptr);
    g_object_unref(keyboardOwner_);
  }
  // gnome-shell's own children (XWayland, the settings daemons it spawns) share its group.
  if (shell_.started()) {
    const pid_t group = shell_.pid();
    kill(-group, SIGTERM);
    shell_.stop();
    endProcessGroup(group);
  }
}

bool HeadlessGnome::start() {
  if (startSystemBus().empty()) return fail("the private system bus did not start");
  // Only GNOME's portal backends, as on a machine with GNOME alone.
  const std::string portals = directory() + "/portals";
  std::filesystem::create_directories(portals);
  for (const char* name : {"gnome.portal", "gtk.portal", "gnome-shell.portal"}) {
    std::error_code ec;
    std::filesystem::copy_file(std::string(kGnomePortalFiles) + "/" + name, portals + "/" + name, ec);
    if (ec) return fail(std::string("no ") + name + " (xdg-desktop-portal-gnome, -gtk, gnome-shell installed?)");
  }
  chmod(portals.c_str(), 0755);
  set("XDG_CURRENT_DESKTOP", "GNOME");
  set("XDG_SESSION_DESKTOP", "gnome");
  set("XDG_DESKTOP_PORTAL_DIR", portals);
  set("GSETTINGS_BACKEND", "memory");
  if (!updateActivationEnvironment()) return fail("the session bus took no activation environment");

  // GNOME's user session, except that it does not open in the overview: the overview holds the
  // keyboard focus, and windows opened meanwhile stay inactive until a person leaves it.
  const std::string modes = directory() + "/share/gnome-shell/modes";
  std::filesystem::create_directories(modes);
  {
    std::ofstream mode(modes + "/orlin-test.json");
    mode << R"({"parentMode": "user", "hasOverview": false})" << "\n";
  }
  for (const auto& p : {directory() + "/share", directory() + "/share/gnome-shell", modes})
    chmod(p.c_str(), 0755);
  // A session without GNOME's display manager shows, at its first start, a notification that
  // the screen cannot be locked, over the windows the tests read. A person sees it once; this
  // session is one that has shown it (the shell's own marker file).
  if (!runAsUser({"mkdir", "-p", home() + "/.local/share/gnome-shell"}) ||
      !runAsUser({"touch", home() + "/.local/share/gnome-shell/lock-warning-shown"}))
    return fail("cannot write in the user's home");
  ChildProcess::Options o;
  o.quiet = true;
  o.env["XDG_DATA_DIRS"] = directory() + "/share:/usr/local/share:/usr/share";
  shell_ = asUser({"gnome-shell", "--headless", "--wayland", "--virtual-monitor", "1280x720", "--mode=orlin-test"}, o);
  if (!shell_.started()) return fail("gnome-shell did not start");
  std::string display, auth;
  const bool up = waitUntil(
      [&] {
        if (shell_.wait(0) != -1) return true;  // it exited
        if (display.empty()) display = xwaylandDisplayOf(shell_.pid());
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(runtimeDir(), ec))
          if (e.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0) auth = e.path().string();
        return !display.empty() && !auth.empty() && std::filesystem::exists(runtimeDir() + "/wayland-0");
      },
      60);
  if (!up || !shell_.started() || display.empty()) return fail("gnome-shell did not open its Wayland and X11 displays");
  set("WAYLAND_DISPLAY", "wayland-0");
  set("DISPLAY", display);
  set("XAUTHORITY", auth);
  if (!updateActivationEnvironment()) return fail("the session bus took no activation environment");
  // The shell is ready for clients once it owns its name on the session bus.
  if (!runAsUser({"gdbus", "wait", "--session", "--timeout", "30", "org.gnome.Shell"}, 40))
    return fail("gnome-shell never took its bus name");
  // The compositor answers every client of the session, the helper's first round trip within
  // half a second: on a machine busy with builds it gets the processor first, as a desktop would.
  setpriority(PRIO_PROCESS, static_cast<id_t>(shell_.pid()), -10);
  // The portal starts on demand, with its backends, at a first question; a person's session has
  // it running long before an application asks.
  if (!runAsUser({"gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Desktop", "--object-path",
                  "/org/freedesktop/portal/desktop", "--method", "org.freedesktop.DBus.Properties.Get",
                  "org.freedesktop.portal.RemoteDesktop", "version"},
                 60))
    return fail("the desktop portal did not answer");
  if (!waitForBriskCompositor(60)) return fail("gnome-shell never answered Wayland clients briskly");
  if (!plugInKeyboard()) return fail("mutter gave the session no keyboard");
  return true;
}

// A person's session has a keyboard; headless mutter gives its seat none, and GTK counts a window
// as active only once the keyboard enters it (mutter does focus it). The fixture plugs one in: a
// remote-desktop session of mutter's own (no consent asked; it is the compositor's interface),
// whose keyboard comes with its first key and stays while this connection lives.
bool HeadlessGnome::plugInKeyboard() {
  GError* error = nullptr;
  keyboardOwner_ = g_dbus_connection_new_for_address_sync(
      busAddress().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!keyboardOwner_) {
    g_clear_error(&error);
    return false;
  }
  std::string session;
  // One call; whether it was answered.
  auto call = [&](const char* path, const char* interface, const char* method, GVariant* args, const char* out = nullptr) {
    GVariant* reply = g_dbus_connection_call_sync(keyboardOwner_, "org.gnome.Mutter.RemoteDesktop", path, interface,
                                                  method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    g_clear_error(&error);
    if (reply && out) {
      const gchar* value = nullptr;
      g_variant_get(reply, "(&o)", &value);
      session = value;
    }
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
  };
  constexpr const char* kSession = "org.gnome.Mutter.RemoteDesktop.Session";
  constexpr guint kShiftL = 0xffe1;
  return call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop", "CreateSession", nullptr, "path") &&
         call(session.c_str(), kSession, "Start", nullptr) &&
         call(session.c_str(), kSession, "NotifyKeyboardKeysym", g_variant_new("(ub)", kShiftL, TRUE)) &&
         call(session.c_str(), kSession, "NotifyKeyboardKeysym", g_variant_new("(ub)", kShiftL, FALSE));
}

ChildProcess::Options HeadlessGnome::gtkApp() {
  ChildProcess::Options o;
  o.env["GDK_BACKEND"] = "wayland";
  o.quiet = true;
  return o;
}

bool HeadlessGnome::answerScreenshotQuestion(bool allow) {
  return runAsUser({"gdbus", "call", "--session", "--dest", "org.freedesktop.impl.portal.PermissionStore",
                     "--object-path", "/org/freedesktop/impl/portal/PermissionStore", "--method",
                     "org.freedesktop.impl.portal.PermissionStore.SetPermission", "screenshot", "true", "screenshot", "",
                     allow ? "['yes']" : "['no']"})
      .has_value();
}

HeadlessGnome::Consent HeadlessGnome::approveRemoteDesktop(double seconds) {
  AccessibilityTree tree(busAddress());
  // GTK 4 names a button by its mnemonic label and its text: "_Share Share".
  auto share = tree.waitFor(
      kPortalApp,
      [](const AccessibilityTree::Node& n) {
        return (n.role == "button" || n.role == "push button") &&
               n.name.size() >= 5 && n.name.compare(n.name.size() - 5, 5, "Share") == 0;
      },
      seconds);
  if (!share) return Consent::noDialog;
  auto allow = tree.find(kPortalApp, [](const AccessibilityTree::Node& n) {
    return (n.role == "switch" || n.role == "check box") &&
           n.name == "Allow remote interaction";
  });
  constexpr uint32_t kSensitive = 1u << 24;
  auto current = [&](const AccessibilityTree::Node& node) {
    return tree.find(kPortalApp, [&](const AccessibilityTree::Node& n) { return n.path == node.path; });
  };
  // "Share" turns sensitive once the switch is on, after GTK's short animation of the switch.
  if (allow && !allow->checked) tree.doAction(*allow);
  waitUntil([&] { auto s = current(*share); return s && (s->states & kSensitive); }, 5);
  // GTK 4.8 answers false to DoAction even where it pressed the button; the answer shows in the
  // button turning insensitive again, then the dialog going.
  tree.doAction(*share);
  const bool answered = waitUntil([&] { auto s = current(*share); return !s || !(s->states & kSensitive); }, 10);
  return answered ? Consent::given : Consent::unanswered;
}

bool HeadlessGnome::windowActive(const std::string& app, const std::string& title, double seconds) {
  AccessibilityTree tree(busAddress());
  return tree
      .waitFor(
          app, [&](const AccessibilityTree::Node& n) { return n.name == title && n.active; }, seconds)
      .has_value();
}

}  // namespace orlin::testing
