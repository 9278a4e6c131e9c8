#include "platform/linux/linux_permission_probes.h"

#include "platform/linux/pulse/pulse_session.h"
#include "platform/linux/x11/x11_connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orlin::platform {

namespace {

constexpr std::chrono::milliseconds kPulseTimeout{1000};

using linux_pulse::PulseSession;

// Opening a display blocks only when a server accepts the connection and then stalls; with no
// DISPLAY there is nothing to ask. The connection's errors are booked to it alone, so probes on
// other threads and the listener's connections never see them.
Display* openDisplay() { return x11::openConnection(); }

// The probes run on the main thread and on the permission worker, each on a connection of its
// own; Xlib's extension records (XInput's, XTest's) are shared by all connections and are not
// safe to set up and tear down on two threads at once (a crash in XextAddDisplay was seen when a
// "status" overlapped the permission check). One probe talks to the X server at a time.
std::mutex xProbes;

std::string sessionBusAddress() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir) {
    const std::string path = std::string(dir) + "/bus";
    struct stat st{};
    if (stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + path;
  }
  return "";
}

// How long connecting to the session bus (authentication and Hello included) may take: a bus
// that accepts the connection and never answers counts as no bus.
constexpr guint kBusConnectTimeoutMs = 500;

// A private connection to the session bus and the main context it was made in, which its own
// notices (its closing among them) are dispatched in.
struct SessionBus {
  GDBusConnection* connection = nullptr;
  GMainContext* context = nullptr;
  explicit operator bool() const { return connection != nullptr; }
};

// Connects to the session bus (none without one, or when it does not answer within
// kBusConnectTimeoutMs); closed by closeSessionBus. The connection is made in a main context of
// its own, so the wait ends by its deadline whatever the bus does.
SessionBus openSessionBus() {
  const std::string address = sessionBusAddress();
  if (address.empty()) return {};
  struct Pending {
    GDBusConnection* bus = nullptr;
    bool done = false;
  } pending;
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  g_dbus_connection_new_for_address(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        GError* error = nullptr;
        p->bus = g_dbus_connection_new_for_address_finish(result, &error);
        g_clear_error(&error);
        p->done = true;
      },
      &pending);
  GSource* timeout = g_timeout_source_new(kBusConnectTimeoutMs);
  g_source_set_callback(
      timeout,
      [](gpointer data) -> gboolean {
        g_cancellable_cancel(static_cast<GCancellable*>(data));
        return G_SOURCE_REMOVE;
      },
      cancellable, nullptr);
  g_source_attach(timeout, context);
  // A cancelled connection finishes at once (with an error).
  while (!pending.done) g_main_context_iteration(context, TRUE);
  g_source_destroy(timeout);
  g_source_unref(timeout);
  g_object_unref(cancellable);
  g_main_context_pop_thread_default(context);
  if (!pending.bus) {
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_unref(context);
    return {};
  }
  return {pending.bus, context};
}

void closeSessionBus(SessionBus bus) {
  g_main_context_push_thread_default(bus.context);
  g_dbus_connection_close_sync(bus.connection, nullptr, nullptr);
  g_object_unref(bus.connection);
  while (g_main_context_iteration(bus.context, FALSE)) {
  }
  g_main_context_pop_thread_default(bus.context);
  g_main_context_unref(bus.context);
}

// How long the request waits for the accessibility bus to be started and switched on.
constexpr int kActivationTimeoutMs = 2000;

void startAccessibilityBus() {
  SessionBus session = openSessionBus();
  if (!session) return;
  GDBusConnection* bus = session.connection;
  GError* error = nullptr;
  // Asking for the address activates at-spi-bus-launcher (its service file) when it is not running.
  GVariant* address = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                  nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                                  kActivationTimeoutMs, nullptr, &error);
  if (address) {
    g_variant_unref(address);
    // Toolkits watch this flag and only then expose their accessibility trees.
    GVariant* set = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kActivationTimeoutMs, nullptr, &error);
    if (set) g_variant_unref(set);
  }
  g_clear_error(&error);
  closeSessionBus(session);
}

bool accessibilityBusAnswers() {
  SessionBus session = openSessionBus();
  if (!session) return false;
  GDBusConnection* bus = session.connection;
  GError* error = nullptr;
  // Only a running accessibility bus answers: the question must not start its service.
  GVariant* result = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                 "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                 G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, &error);
  const bool ok = result != nullptr;
  if (result) g_variant_unref(result);
  g_clear_error(&error);
  closeSessionBus(session);
  return ok;
}

}  // namespace

std::string LinuxPermissionProbes::microphone() {
  int error = 0;
  auto session = PulseSession::connect("orlin-helper permission check", kPulseTimeout, &error);
  if (!session && error == PA_ERR_ACCESS) return "denied";
  return "granted";
}

std::string LinuxPermissionProbes::systemAudio() {
  int error = 0;
  auto session = PulseSession::connect("orlin-helper permission check", kPulseTimeout, &error);
  if (!session) return error == PA_ERR_ACCESS ? "denied" : "unknown";
  PulseSession::ServerDefaults defaults;
  if (!session->serverDefaults(&defaults, kPulseTimeout) || defaults.defaultSink.empty()) return "unknown";
  struct Ctx {
    PulseSession* session;
    bool hasMonitor = false;
  } ctx{session.get()};
  session->runOperation(
      [&] {
        return pa_context_get_sink_info_by_name(
            session->context(), defaults.defaultSink.c_str(),
            [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
              auto* c = static_cast<Ctx*>(userdata);
              if (info && info->monitor_source_name && *info->monitor_source_name) c->hasMonitor = true;
              if (eol != 0) c->session->signalDone();
            },
            &ctx);
      },
      kPulseTimeout);
  return ctx.hasMonitor ? "granted" : "unknown";
}

bool LinuxPermissionProbes::accessibility() {
  if (keyPath_) return keyPath_() && accessibilityBusAnswers();
  bool xtest = false;
  {
    std::lock_guard lock(xProbes);
    Display* display = openDisplay();
    if (!display) return false;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    xtest = XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor) && !x11::isLost(display);
    x11::closeConnection(display);
  }
  return xtest && accessibilityBusAnswers();
}

bool LinuxPermissionProbes::requestAccessibility() {
  startAccessibilityBus();
  return accessibility();
}

std::string LinuxPermissionProbes::inputMonitoring() {
  if (desktopReportsShortcuts_) return "granted";
  std::lock_guard lock(xProbes);
  Display* display = openDisplay();
  if (!display) return "not-determined";
  int opcode = 0, event = 0, error = 0;
  std::string word = "denied";
  if (XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
    int major = 2, minor = 0;
    if (XIQueryVersion(display, &major, &minor) == Success) {
      unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
      XISetMask(bits, XI_RawKeyPress);
      XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
      XSync(display, False);
      x11::takeErrors(display);
      XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
      XSync(display, False);
      const bool refused = x11::takeErrors(display).count > 0;
      // Take the selection back: this was only a question.
      std::fill(std::begin(bits), std::end(bits), 0);
      XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
      XSync(display, False);
      word = refused ? "denied" : "granted";
    }
  }
  // A server that went away while it was asked is no server.
  if (x11::isLost(display)) word = "not-determined";
  x11::closeConnection(display);
  return word;
}

namespace {

struct SettingsPage {
  const char* pane;
  const char* gnomePanel;
  const char* kdeModule;
};

constexpr SettingsPage kPages[] = {
    {"accessibility", "universal-access", "kcm_access"},
    {"microphone", "sound", "kcm_pulseaudio"},
    {"inputMonitoring", "keyboard", "kcm_keyboard"},
    {"screenRecording", "privacy", "kcm_kwinrules"},
    {"systemAudio", "sound", "kcm_pulseaudio"},
    {"calendars", "online-accounts", "kcm_kaccounts"},
    {"reminders", "online-accounts", "kcm_kaccounts"},
    {"keyboard", "keyboard", "kcm_keyboard"},
};

bool onPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string dirs = path;
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

void launchDetached(const char* program, const char* argument) {
  pid_t pid = 0;
  char* const argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The settings application must not read the host's commands or write into the protocol.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc == 0) std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace

void LinuxSettingsOpener::open(const std::string& pane) {
  for (const auto& page : kPages) {
    if (pane != page.pane) continue;
    if (onPath("gnome-control-center"))
      launchDetached("gnome-control-center", page.gnomePanel);
    else if (onPath("systemsettings"))
      launchDetached("systemsettings", page.kdeModule);
    return;
  }
}

}  // namespace orlin::platform
