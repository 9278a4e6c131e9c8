/*
 * Builds a login session for an unprivileged user out of a temporary folder and a private D-Bus
 * daemon, and runs programs in it through setpriv. The constructor goes in order: folders first,
 * since the bus socket lies in the runtime folder, then the session bus, then the well-known
 * folders, made by a program run as the user. A step that fails leaves its reason in error_. The
 * environment is put together afresh by env() on each call, so bus addresses and added variables
 * reach programs started later, not those already running. Changing user and owner requires the
 * test to run as root.
 */
#include "tests/support/desktop_user_session.h"

#include "tests/support/session_bus.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

namespace orlin::testing {

namespace {

constexpr const char* kDesktopUser = "nobody";
constexpr const char* kDesktopGroup = "nogroup";

std::vector<std::string> asUserPrefix() {
  // setpriv replaces itself with the command it is given, so the process id that ChildProcess
  // holds is the command's own.
  return {"setpriv", "--reuid=" + std::string(kDesktopUser), "--regid=" + std::string(kDesktopGroup), "--clear-groups"};
}

bool makeUserFolder(const std::string& path, mode_t mode) {
  const passwd* pw = getpwnam(kDesktopUser);
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // The result rests on chmod and chown, not on whether the folder was new. chmod also sets the
  // exact mode whatever the umask.
  return pw && chmod(path.c_str(), mode) == 0 && chown(path.c_str(), pw->pw_uid, pw->pw_gid) == 0;
}

}  // namespace

bool waitUntil(const std::function<bool()>& condition, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // Checked before the deadline, so the condition is tried at least once, even with 0 seconds.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void endProcessGroup(pid_t group) {
  // Guards the negation: group 0 would signal the test's own process group, and -1 would become
  // process 1. Signal 0 below sends nothing and fails once the group is empty. A leader that has
  // exited but is not reaped still counts, so reap it first.
  if (group <= 0 || kill(-group, SIGTERM) != 0) return;
  if (waitUntil([&] { return kill(-group, 0) != 0; }, 5)) return;
  kill(-group, SIGKILL);
  waitUntil([&] { return kill(-group, 0) != 0; }, 5);
}

uid_t DesktopUserSession::uid() {
  const passwd* pw = getpwnam(kDesktopUser);
  return pw ? pw->pw_uid : static_cast<uid_t>(-1);
}

DesktopUserSession::DesktopUserSession() : dir_(std::make_unique<TempDir>()) {
  if (dir_->path().empty() || uid() == static_cast<uid_t>(-1)) {
    error_ = "no temporary folder or no user nobody";
    return;
  }
  // mkdtemp makes the folder for its owner alone; the user must be able to pass through it to
  // reach home and runtime.
  chmod(dir_->path().c_str(), 0755);
  home_ = dir_->path() + "/home";
  runtimeDir_ = dir_->path() + "/runtime";
  if (!makeUserFolder(home_, 0700) || !makeUserFolder(runtimeDir_, 0700)) {
    error_ = "cannot make the user's home and runtime folders";
    return;
  }
  for (const char* sub : {"/.config", "/.local/share", "/.local/state", "/.cache"}) makeUserFolder(home_ + sub, 0700);
  // Creating .local/share above made .local on the way, still owned by root, so it is handed over
  // here.
  makeUserFolder(home_ + "/.local", 0700);
  if (!startBus(session_, "session", true)) {
    error_ = "the session bus did not start";
    return;
  }
  // A person's login session makes the well-known folders first (the autostart entry of
  // xdg-user-dirs): desktops save into them, KDE's screenshot portal into Pictures, and fails
  // without it.
  if (!runAsUser({"xdg-user-dirs-update"}) || !std::filesystem::is_directory(home_ + "/Pictures"))
    error_ = "xdg-user-dirs-update made no Pictures folder (xdg-user-dirs installed?)";
}

DesktopUserSession::~DesktopUserSession() {
  stopBus(system_);
  // The folder is removed by dir_ after this body, so the mount has to be gone by then. An empty
  // runtimeDir_, left by an early failure, would name /doc at the root.
  stopBus(session_);
  // The document portal mounts its file system in the runtime folder and may be gone without
  // unmounting it; root may not even look into another user's mount, so it is detached.
  if (!runtimeDir_.empty()) umount2((runtimeDir_ + "/doc").c_str(), MNT_DETACH);
}

bool DesktopUserSession::startBus(Bus& bus, const std::string& name, bool serviceDirs) {
  const std::string config = dir_->path() + "/" + name + "-bus.conf";
  {
    // The inner block closes the file, so that its text is on disk before the daemon reads it.
    std::ofstream out(config);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        << "<busconfig>\n  <type>" << name << "</type>\n"
        << "  <listen>unix:path=" << runtimeDir_ << "/" << name << "-bus</listen>\n"
        << "  <auth>EXTERNAL</auth>\n"
        << (serviceDirs ? "  <standard_session_servicedirs/>\n" : "")
        << "  <policy context=\"default\">\n"
           "    <allow user=\"root\"/>\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
  }
  chmod(config.c_str(), 0644);
  ChildProcess::Options o;
  o.env = env();
  // Inherited values are dropped before env() is added, so the system bus still gets the address
  // of this session bus, while the session bus starts with none.
  o.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"};
  o.pipeStdout = true;
  o.quiet = true;
  auto argv = asUserPrefix();
  // --nofork keeps the daemon under the process id that was started, and the address it prints on
  // standard output is what clients connect to.
  for (const char* a : {"dbus-daemon", "--nofork", "--nosyslog", "--print-address=1"}) argv.emplace_back(a);
  argv.push_back("--config-file=" + config);
  bus.daemon = ChildProcess(argv, o);
  if (bus.daemon.started()) bus.address = readLineFrom(bus.daemon.stdoutFd(), 20);
  if (bus.address.empty()) bus.daemon.stop();
  return !bus.address.empty();
}

void DesktopUserSession::stopBus(Bus& bus) {
  // The bus runs in its own process group with the services it activated; they go before the
  // folders they write in.
  if (bus.daemon.started()) {
    // Kept because stop() clears the id. stop() also reaps the daemon, the group's leader, without
    // which endProcessGroup() would go on seeing the group.
    const pid_t group = bus.daemon.pid();
    kill(-group, SIGTERM);
    bus.daemon.stop();
    endProcessGroup(group);
  }
  bus.address.clear();
}

std::string DesktopUserSession::startSystemBus() {
  // A second call returns the running bus; after a failure the address is empty and the next call
  // tries again.
  if (system_.address.empty()) startBus(system_, "system", false);
  return system_.address;
}

std::map<std::string, std::string> DesktopUserSession::env() const {
  std::map<std::string, std::string> vars{{"HOME", home_},
                                          {"XDG_RUNTIME_DIR", runtimeDir_},
                                          {"XDG_CONFIG_HOME", home_ + "/.config"},
                                          {"XDG_DATA_HOME", home_ + "/.local/share"},
                                          {"XDG_STATE_HOME", home_ + "/.local/state"},
                                          {"XDG_CACHE_HOME", home_ + "/.cache"},
                                          {"XDG_SESSION_TYPE", "wayland"},
                                          {"USER", kDesktopUser},
                                          {"LOGNAME", kDesktopUser}};
  if (!session_.address.empty()) vars["DBUS_SESSION_BUS_ADDRESS"] = session_.address;
  if (!system_.address.empty()) vars["DBUS_SYSTEM_BUS_ADDRESS"] = system_.address;
  // Applied last, so a variable given to set() replaces a default of the same name.
  for (const auto& [name, value] : extraEnv_) vars[name] = value;
  return vars;
}

bool DesktopUserSession::updateActivationEnvironment() {
  std::vector<std::string> argv{"dbus-update-activation-environment"};
  // Services are started by the bus daemon, whose own environment dates from before the session
  // address and later set() calls, so the values have to be sent to it.
  for (const auto& [name, value] : env()) argv.push_back(name + "=" + value);
  ChildProcess::Options o;
  o.quiet = true;
  auto full = asUserPrefix();
  full.insert(full.end(), argv.begin(), argv.end());
  o.env = env();
  return ChildProcess::run(full, o, 20) == 0;
}

ChildProcess DesktopUserSession::asUser(const std::vector<std::string>& argv, ChildProcess::Options options) const {
  // emplace leaves existing entries alone: a value in the caller's options wins over env().
  for (const auto& [name, value] : env()) options.env.emplace(name, value);
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"})
    if (!options.env.count(name)) options.unsetEnv.emplace_back(name);
  auto full = asUserPrefix();
  full.insert(full.end(), argv.begin(), argv.end());
  return ChildProcess(full, options);
}

std::optional<std::string> DesktopUserSession::runAsUser(const std::vector<std::string>& argv,
                                                       double seconds) const {
  ChildProcess::Options o;
  o.pipeStdout = true;
  ChildProcess p = asUser(argv, o);
  // Read before waiting, so that long output cannot block the program. Each step has its own
  // limit, so the whole may take up to twice `seconds`.
  std::string out = p.readOutput(seconds);
  if (p.wait(seconds) != 0) return std::nullopt;
  return out;
}

bool DesktopUserSession::waylandAnswers(const std::string& socket, double seconds) {
  wl_display* display = wl_display_connect(socket.c_str());
  if (!display) return false;
  bool done = false;
  static const wl_callback_listener listener = {
      [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_registry* registry = wl_display_get_registry(display);
  // The compositor handles requests in order, so this callback fires after the registry request is
  // dealt with. libwayland's own round trip has no time limit, hence the loop below.
  wl_callback* callback = wl_display_sync(display);
  wl_callback_add_listener(callback, &listener, &done);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done && wl_display_flush(display) >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{wl_display_get_fd(display), POLLIN, 0};
    // Dispatching blocks on a silent socket, so it waits until poll finds something to read; a
    // time-out returns to the deadline check.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    if (wl_display_dispatch(display) < 0) break;
  }
  wl_callback_destroy(callback);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return done;
}

bool DesktopUserSession::waitForBriskCompositor(double seconds) const {
  const std::string socket = runtimeDir_ + "/wayland-0";
  // An answer slower than 0.2 s counts as not ready: one that takes 0.5 s fails this try, and
  // another follows after 100 ms.
  return waitUntil([&] { return waylandAnswers(socket, 0.2); }, seconds);
}

std::string DesktopUserSession::xwaylandDisplayOf(pid_t compositor) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...
    const size_t close = line.rfind(')');
    const size_t open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    if (line.substr(open + 1, close - open - 1) != "Xwayland") continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent != compositor) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string arg;
    // Arguments in cmdline are separated by NUL bytes; the first that starts with a colon and has
    // more after it is the display.
    while (std::getline(cmdline, arg, '\0'))
      if (arg.size() > 1 && arg[0] == ':') return arg;
  }
  return "";
}

}  // namespace orlin::testing
