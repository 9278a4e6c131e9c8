/*
 * Starts sway without a screen as an unprivileged user and gives tests ways to reach it. The
 * constructor runs the whole start-up: it prepares a directory, writes the configuration,
 * optionally starts a session bus, launches sway and polls until its sockets answer. The socket
 * names found there feed `env()`, from which the client helpers build their environments, and
 * `swaymsg`, on which the window search rests. A failed start leaves its reason in `error_`, so
 * check `ok()` before using the rest.
 */
#include "tests/support/headless_sway.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orlin::testing {

namespace {

constexpr const char* kUser = "nobody";
// Must exist under this name for setpriv to accept it, while the runtime directory takes its group
// from the passwd entry.
constexpr const char* kGroup = "nogroup";

// Returns the bare name of the first match, in whatever order the directory lists its entries, or
// "" when nothing matches or the directory cannot be opened. With prefix "wayland-" and refused
// suffix ".lock", "wayland-1.lock" is skipped and "wayland-1" is returned.
std::string findEntry(const std::string& dir, const std::string& prefix, const std::string& refusedSuffix) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    if (!refusedSuffix.empty() && name.size() >= refusedSuffix.size() &&
        name.compare(name.size() - refusedSuffix.size(), refusedSuffix.size(), refusedSuffix) == 0)
      continue;
    return name;
  }
  return "";
}

// Whether a window in sway's tree (a node with a process id) names `text` in its app id, X11
// class or title.
bool treeHasWindow(const nlohmann::json& node, const std::string& text) {
  if (!node.is_object()) return false;
  // Outputs and workspaces have names too, so without this check a text such as "1" could match a
  // workspace instead of a window.
  if (node.contains("pid")) {
    for (const auto* key : {"app_id", "name"})
      if (node.contains(key) && node[key].is_string() && node[key].get<std::string>().find(text) != std::string::npos)
        return true;
    if (node.contains("window_properties") && node["window_properties"].value("class", "").find(text) != std::string::npos)
      return true;
  }
  for (const auto* children : {"nodes", "floating_nodes"})
    if (node.contains(children) && node[children].is_array())
      for (const auto& child : node[children])
        if (treeHasWindow(child, text)) return true;
  return false;
}

}  // namespace

// Gives the largest uid_t value when the user does not exist, so compare against that before using
// the result.
uid_t HeadlessSway::compositorUid() {
  const passwd* pw = getpwnam(kUser);
  return pw ? pw->pw_uid : static_cast<uid_t>(-1);
}

HeadlessSway::HeadlessSway(const Options& options) : dir_(std::make_unique<TempDir>()) {
  // `error_` stays set after the stop, which is how the caller learns of the failure.
  if (!start(options)) sway_.stop();
}

HeadlessSway::~HeadlessSway() {
  // The bus is replaced before sway is stopped. `dir_` is declared ahead of both, so it is
  // destroyed after them and their files keep their place until then.
  bus_ = SessionBus();
  sway_.stop();
}

// Each return of false sets `error_` first, because `ok()` looks at nothing else.
bool HeadlessSway::start(const Options& options) {
  const passwd* pw = getpwnam(kUser);
  if (dir_->path().empty() || !pw) {
    error_ = "no temporary directory or no user nobody";
    return false;
  }
  // The compositor's user must reach its configuration and own its runtime directory.
  chmod(dir_->path().c_str(), 0755);
  runtimeDir_ = dir_->path() + "/runtime";
  mkdir(runtimeDir_.c_str(), 0700);
  if (chown(runtimeDir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
    error_ = "cannot hand the runtime directory to nobody";
    return false;
  }
  const std::string config = dir_->path() + "/sway.conf";
  {
    // The inner scope closes the file, so its contents are flushed before sway reads it.
    std::ofstream out(config);
    out << "xwayland " << (options.xwayland ? "enable" : "disable") << "\n"
        << "output HEADLESS-1 resolution 1280x800\n"
        << "default_border none\n"
        << options.config << "\n";
  }
  chmod(config.c_str(), 0644);
  // The bus has to run before sway is launched, since sway can only receive the address through
  // its starting environment.
  if (options.sessionBus) {
    bus_ = SessionBus(dir_->path(), {{"XDG_RUNTIME_DIR", runtimeDir_}}, options.busForEveryUser);
    if (!bus_.ok()) {
      error_ = "the session bus did not start";
      return false;
    }
  }

  ChildProcess::Options o;
  o.env = {{"HOME", dir_->path()},
           {"XDG_RUNTIME_DIR", runtimeDir_},
           {"XDG_CONFIG_HOME", dir_->path() + "/config"},
           {"WLR_BACKENDS", "headless"},
           {"WLR_LIBINPUT_NO_DEVICES", "1"},
           {"WLR_RENDERER", "pixman"}};
  if (bus_.ok()) o.env["DBUS_SESSION_BUS_ADDRESS"] = bus_.address();
  // Keeps sway from picking up the display or sockets of a desktop the tests themselves may run
  // in.
  o.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "WAYLAND_SOCKET"};
  o.quiet = true;
  // setpriv replaces itself with sway, so the child's pid is that of sway and stopping it needs no
  // extra step.
  sway_ = ChildProcess({"setpriv", "--reuid=" + std::string(kUser), "--regid=" + std::string(kGroup),
                        "--clear-groups", "sway", "-c", config},
                       o);
  if (!sway_.started()) {
    error_ = "sway did not start";
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // Names already found are kept, so each round looks only for what is still absent.
    if (waylandDisplay_.empty()) waylandDisplay_ = findEntry(runtimeDir_, "wayland-", ".lock");
    if (swaySocket_.empty()) {
      const std::string ipc = findEntry(runtimeDir_, "sway-ipc.", "");
      if (!ipc.empty()) swaySocket_ = runtimeDir_ + "/" + ipc;
    }
    // A socket file can exist before anyone answers on it, so readiness also requires a reply from
    // sway.
    if (!waylandDisplay_.empty() && !swaySocket_.empty() && !swaymsg({"-t", "get_outputs"}).empty()) return true;
    // Paces the loop as well as noticing an early exit, which ends the wait before the 20 seconds
    // are over.
    if (sway_.wait(0.05) != -1) break;  // it exited
  }
  error_ = "sway did not open its sockets";
  return false;
}

std::map<std::string, std::string> HeadlessSway::env() const {
  std::map<std::string, std::string> vars{{"WAYLAND_DISPLAY", waylandDisplay_},
                                          {"XDG_RUNTIME_DIR", runtimeDir_},
                                          {"SWAYSOCK", swaySocket_},
                                          {"XDG_SESSION_TYPE", "wayland"}};
  if (bus_.ok()) vars["DBUS_SESSION_BUS_ADDRESS"] = bus_.address();
  return vars;
}

ChildProcess::Options HeadlessSway::clientOptions() const {
  ChildProcess::Options o;
  o.env = env();
  o.unsetEnv = {"DISPLAY"};
  return o;
}

ChildProcess HeadlessSway::asCompositorUser(const std::vector<std::string>& argv, ChildProcess::Options options) const {
  // `emplace` leaves existing keys alone, so a variable the caller set in `options.env` wins over
  // this desktop's value.
  for (const auto& [name, value] : env()) options.env.emplace(name, value);
  options.env.emplace("HOME", dir_->path());
  options.unsetEnv.push_back("DISPLAY");
  std::vector<std::string> full{"setpriv", "--reuid=" + std::string(kUser), "--regid=" + std::string(kGroup),
                                "--clear-groups"};
  full.insert(full.end(), argv.begin(), argv.end());
  return ChildProcess(full, options);
}

std::optional<std::string> HeadlessSway::clipboard(const std::string& type) const {
  auto o = clientOptions();
  o.pipeStdout = true;
  o.quiet = true;
  ChildProcess p({"wl-paste", "--no-newline", "--type", type}, o);
  // Output is read before waiting for the exit, because a child that fills the pipe would block
  // and never finish.
  std::string out = p.readOutput(20);
  // An empty string therefore means wl-paste succeeded with no content, unlike nullopt.
  if (p.wait(20) != 0) return std::nullopt;
  return out;
}

std::string HeadlessSway::swaymsg(const std::vector<std::string>& args) const {
  // During start-up this lets the polling loop treat an unknown socket as "not ready yet".
  if (swaySocket_.empty()) return "";
  ChildProcess::Options o;
  o.pipeStdout = true;
  o.env = {{"SWAYSOCK", swaySocket_}};
  std::vector<std::string> argv{"swaymsg"};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess p(argv, o);
  std::string out = p.readOutput(10);
  return p.wait(10) == 0 ? out : "";
}

bool HeadlessSway::waitForWindow(const std::string& text, double seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    // Parsing without exceptions turns an empty or broken reply into a non-object, which
    // `treeHasWindow` rejects, so a failed query just leads to another try.
    const auto tree = nlohmann::json::parse(swaymsg({"-t", "get_tree"}), nullptr, false);
    if (treeHasWindow(tree, text)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace orlin::testing
