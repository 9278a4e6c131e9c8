#include "orlin/orlin_app.h"

#include "orlin/helper_notices.h"
#include "orlin/helper_settings.h"
#include "orlin/log_line.h"

#include <glib-unix.h>

#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>

namespace orlin::host {
namespace {

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool writeNewFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

constexpr int kQuickExitLimit = 5;        // helper exits in a row, each soon after its start
constexpr gint64 kQuickExitUs = 10000000;  // "soon": within 10 s
constexpr guint kRestartDelayMs = 2000;

}  // namespace

double wallClock() { return static_cast<double>(g_get_real_time()) / 1e6; }

OrlinApp::OrlinApp(XdgPaths paths)
    : paths_(std::move(paths)),
      loop_(g_main_loop_new(nullptr, FALSE)),
      dictation_(helper_, notifier_, nullptr, wallClock),
      meetings_(helper_, notifier_, wallClock) {}

OrlinApp::~OrlinApp() {
  if (restartTimer_) g_source_remove(restartTimer_);
  control_.reset();
  watcher_.reset();
  helper_.shutdown(5);
  g_main_loop_unref(loop_);
}

int OrlinApp::run() {
  makeDirectories(paths_.configDir);
  makeDirectories(paths_.dataDir);
  if (!makeDirectories(paths_.runtimeDir) || chmod(paths_.runtimeDir.c_str(), 0700) != 0) {
    logLine("cannot create " + paths_.runtimeDir);
    return 1;
  }
  loadConfig(true);

  history_ = std::make_unique<HistoryStore>(paths_.historyFile());
  if (!history_->ok()) notifier_.notify("Orlin cannot keep a history of dictations", history_->error());
  dictation_.setHistory(history_->ok() ? history_.get() : nullptr);
  dictation_.setConfig(config_);
  dictation_.onDone = [](const Dictation& d) { logLine("inserted " + std::to_string(d.finalText.size()) + " bytes"); };
  meetings_.setDocumentsDir(paths_.documentsDir);
  meetings_.setKeepAudio(config_.keepAudio);

  control_ = std::make_unique<ControlServer>(
      paths_.controlSocket(), [this](const std::string& request, ControlServer::Respond respond) {
        control(request, std::move(respond));
      });
  if (!control_->ok()) {
    logLine(control_->error());
    return 1;
  }
  watcher_ = std::make_unique<ConfigWatcher>(paths_.configDir, "config.toml", [this] { loadConfig(false); });
  if (!watcher_->ok()) logLine("configuration changes will not be noticed (inotify failed)");

  helper_.onEvent = [this](const Json& event) { onHelperEvent(event); };
  helper_.onExit = [this](int status) { onHelperExit(status); };
  if (!startHelper()) return 1;

  g_unix_signal_add(SIGINT, quit, this);
  g_unix_signal_add(SIGTERM, quit, this);
  logLine("running; settings in " + paths_.configFile());
  g_main_loop_run(loop_);
  return exitStatus_;
}

void OrlinApp::loadConfig(bool firstTime) {
  const std::string file = paths_.configFile();
  auto text = readFile(file);
  if (!text && firstTime) {
    if (writeNewFile(file, defaultConfigText()))
      logLine("wrote the default settings to " + file);
    else
      logLine("cannot write " + file + "; using the default settings");
    text = defaultConfigText();
  }
  if (!text) {
    logLine(file + " is gone; keeping the current settings");
    return;
  }
  ConfigReading reading = parseConfig(*text, file);
  if (!reading.config) {
    const std::string message = reading.problem.describe(file);
    logLine(message + (firstTime ? "; using the default settings" : "; keeping the previous settings"));
    notifier_.notify("Orlin's settings file has a mistake",
                     message + ". Fix it and save; until then the " +
                         (firstTime ? "default" : "previous") + " settings stay in use.");
    return;
  }
  if (!firstTime && *reading.config == config_) return;
  const bool serverChanged = !firstTime && reading.config->polishServer != config_.polishServer;
  config_ = *reading.config;
  if (firstTime) return;
  logLine("settings reloaded from " + file);
  if (serverChanged) logLine("the polishing server address applies from the next start");
  dictation_.setConfig(config_);
  meetings_.setKeepAudio(config_.keepAudio);
  if (helper_.running()) sendConfiguration();
}

bool OrlinApp::startHelper() {
  std::map<std::string, std::string> env;
  if (!config_.polishServer.empty()) env["ORLIN_LOCAL_MODEL_URL"] = config_.polishServer;
  const std::string binary = findHelperBinary();
  std::string error;
  if (!helper_.start(binary, env, error)) {
    logLine("cannot start the helper " + binary + ": " + error);
    notifier_.notify("Orlin cannot start its helper", error + ". Build it (scripts/build.sh) or set ORLIN_HELPER.");
    return false;
  }
  helperStartedAt_ = g_get_monotonic_time();
  return true;
}

void OrlinApp::sendConfiguration() {
  if (config_.keepAudio) makeDirectories(paths_.audioDir());
  helper_.request(configureCommand(config_, paths_.audioDir()), [this](const Json& reply) {
    const bool running = reply.value("hotkeysRunning", false);
    logLine(std::string("configured; shortcuts ") + (running ? "on" : "off"));
    if (!running) notifier_.notify(shortcutsNotice().title, shortcutsNotice().body);
  });
}

void OrlinApp::onHelperEvent(const Json& event) {
  const std::string name = event.value("event", "");
  if (name == "ready") {
    quickExits_ = 0;
    logLine("helper ready (" + event.value("version", "?") + ")");
    // Asked once at start, as a host prompts: it may turn the desktop's accessibility on, which
    // pasting, context and withholding shortcut keys need.
    helper_.request({{"cmd", "requestAccessibility"}}, [](const Json&) {});
    sendConfiguration();
    // At boot the accessibility bus may still be starting: only a refused microphone is
    // reported now; the rest comes with a "permissions" change or a failed insert.
    const Json permissions = event.value("permissions", Json::object());
    if (permissions.is_object() && permissions.value("microphone", "") == "denied")
      if (auto notice = permissionNotice(permissions)) notifier_.notify(notice->title, notice->body);
    const std::string polish = event.value("localPolish", "");
    if (config_.polish && polish != "available")
      notifier_.notify("Orlin's local model is not ready (" + polish + ")",
                       "Dictations are typed as heard until a model server answers. Start one (for example "
                       "llama-server --port 8080) or set [polish] server in config.toml.");
  } else if (name == "recording") {
    logLine("recording (" + event.value("mode", "") + ")");
  } else if (name == "stopped") {
    logLine("recording stopped");
  } else if (name == "cancelled") {
    logLine("recording cancelled (" + event.value("reason", "") + ")");
  } else if (name == "transcript") {
    dictation_.onTranscript(event);
  } else if (name == "error") {
    const Notice notice = micErrorNotice(event);
    notifier_.notify(notice.title, notice.body);
  } else if (name == "permissions") {
    if (auto notice = permissionNotice(event)) notifier_.notify(notice->title, notice->body);
  } else if (name == "hotkeys") {
    if (event.value("running", true) == false && event.value("listenOnly", false) == false) {
      // Also sent when shortcuts are switched off on purpose; Orlin never does that.
      notifier_.notify(shortcutsNotice().title, shortcutsNotice().body);
    }
  } else if (name == "micLost") {
    notifier_.notify("The microphone " + event.value("device", "") + " went away",
                     "The dictation so far is kept. Reconnect it or choose another microphone in config.toml.");
  } else if (name.rfind("meeting", 0) == 0) {
    meetings_.onEvent(event);
    if (name == "meetingStarted" || name == "meetingStopped" || name == "meetingSegment")
      logLine(name + " " + event.value("meetingId", "") + " " + event.value("source", "") + " " + event.value("reason", ""));
  }
}

void OrlinApp::onHelperExit(int status) {
  logLine("the helper ended (status " + std::to_string(status) + ")");
  if (g_get_monotonic_time() - helperStartedAt_ < kQuickExitUs) ++quickExits_;
  if (quickExits_ >= kQuickExitLimit) {
    notifier_.notify("Orlin's helper keeps stopping",
                     "Run orlin-helper on a terminal to see why; Orlin has given up restarting it.");
    exitStatus_ = 1;
    g_main_loop_quit(loop_);
    return;
  }
  if (!restartTimer_) restartTimer_ = g_timeout_add(kRestartDelayMs, restartHelper, this);
}

gboolean OrlinApp::restartHelper(gpointer self) {
  auto* app = static_cast<OrlinApp*>(self);
  app->restartTimer_ = 0;
  if (!app->startHelper()) {
    app->exitStatus_ = 1;
    g_main_loop_quit(app->loop_);
  }
  return G_SOURCE_REMOVE;
}

gboolean OrlinApp::quit(gpointer self) {
  g_main_loop_quit(static_cast<OrlinApp*>(self)->loop_);
  return G_SOURCE_CONTINUE;
}

void OrlinApp::control(const std::string& request, ControlServer::Respond respond) {
  if (request == "meeting start")
    meetings_.start(std::move(respond));
  else if (request == "meeting stop")
    meetings_.stop(std::move(respond));
  else
    respond(Json{{"ok", false}, {"error", "unknown request"}});
}

}  // namespace orlin::host
