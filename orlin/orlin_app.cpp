/*
 * Runs the desktop app on one GLib main loop that connects the helper process, the control socket,
 * the settings watcher and the status icon. run() loads the settings first, sets up each part and
 * its callbacks, and starts the helper last, so its first events find everything in place. Helper
 * events come in through onHelperEvent(), which updates the shared state and hands each on to
 * dictation, meetings, the model download or a notice. When the helper ends, onHelperExit() clears
 * what depended on it and starts it again after a delay, until too many quick exits in a row end
 * the app.
 */
#include "orlin/orlin_app.h"

#include "orlin/editor_fallback.h"
#include "orlin/helper_notices.h"
#include "orlin/helper_settings.h"
#include "orlin/json_fields.h"
#include "orlin/log_line.h"
#include "orlin/model_store.h"
#include "orlin/settings_file.h"
#include "orlin/shortcut_names.h"
#include "orlin/sound_cues.h"
#include "orlin/trigger_bindings.h"

#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdlib>
#include <fstream>
#include <signal.h>
#include <sys/stat.h>

namespace orlin::host {
namespace {

// Writes beside the target and renames over it, so a reader finds either the old text or the whole
// new one. The inner block closes the stream before the rename.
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
// The pause before a new start keeps a helper that fails at once from being restarted in a tight
// loop.
constexpr guint kRestartDelayMs = 2000;
constexpr guint kProbeIntervalS = 20;      // how often an idle helper is asked whether it still answers
constexpr int kBadLinesReported = 5;       // per helper run; more only make noise

// The time the helper gets for a reply: ORLIN_REPLY_TIMEOUT seconds (tests shorten it), else 15 s.
double replyTimeout() {
  if (const char* v = std::getenv("ORLIN_REPLY_TIMEOUT"); v && *v) {
    char* end = nullptr;
    const double seconds = std::strtod(v, &end);
    // The whole value must be a number in range: "20" is taken, while "20s" leaves `end` at the
    // "s" and falls back to 15.
    if (end && !*end && seconds >= 0.1 && seconds <= 3600) return seconds;
  }
  return 15;
}

// The characters (code points) of UTF-8 text.
size_t characterCount(const std::string& text) {
  size_t count = 0;
  // Counts the bytes that start a character; continuation bytes have the top bits 10. "é" is C3
  // A9: C3 & C0 is C0 and counts, A9 & C0 is 80 and does not, so it is 1 character.
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

// A Wayland session: its compositor, not an X server, hands out the keys.
bool onWayland() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return (wayland && *wayland) || (type && std::string(type) == "wayland");
}

// Why a recording was thrown away, in words.
std::string cancelReason(const std::string& reason) {
  if (reason == "too-short") return "the keys were let go too soon";
  if (reason == "escape") return "Escape was pressed";
  if (reason == "ui") return "cancelled from Orlin";
  // A reason not known here is passed on as the helper gave it.
  return reason.empty() ? "no reason given" : reason;
}

}  // namespace

// Seconds since the Unix epoch, made from GLib's microseconds; dictation and meetings are given
// this function as their clock.
double wallClock() { return static_cast<double>(g_get_real_time()) / 1e6; }

OrlinApp::OrlinApp(XdgPaths paths)
    : paths_(std::move(paths)),
      loop_(g_main_loop_new(nullptr, FALSE)),
      dictation_(helper_, notifier_, nullptr, wallClock),
      meetings_(helper_, notifier_, wallClock),
      modelDownload_(helper_, notifier_) {
  modelDownload_.onTitle = [this](const std::string& title) {
    // Checked at each call because there is no icon before startStatusIcon() or when no display
    // was found.
    if (statusIcon_) statusIcon_->setTitle(title);
  };
  modelDownload_.onBytes = [this](const std::string& model, std::uint64_t received, std::uint64_t total) {
    terminalProgress_.show(model, received, total);
  };
  modelDownload_.onFinished = [this] { terminalProgress_.finish(); };
}

// The timers go first because they carry a plain pointer to this object. The icon, the control
// server and the watcher, whose callbacks also use it, follow; the loop is released last.
OrlinApp::~OrlinApp() {
  if (restartTimer_) g_source_remove(restartTimer_);
  if (probeTimer_) g_source_remove(probeTimer_);
  statusIcon_.reset();
  control_.reset();
  watcher_.reset();
  helper_.shutdown(5);
  g_main_loop_unref(loop_);
}

// Gives 1 without entering the loop when the runtime folder, the control socket or the helper
// cannot be had; otherwise gives `exitStatus_` once the loop has ended.
int OrlinApp::run() {
  makeDirectories(paths_.configDir);
  makeDirectories(paths_.dataDir);
  // Of the three folders only this one must succeed. Mode 0700 keeps other users out, which
  // matters because openHistory() writes the dictated text here.
  if (!makeDirectories(paths_.runtimeDir) || chmod(paths_.runtimeDir.c_str(), 0700) != 0) {
    logLine("cannot create " + paths_.runtimeDir);
    return 1;
  }
  loadConfig(true);

  history_ = std::make_unique<HistoryStore>(paths_.historyFile());
  if (!history_->ok()) notifier_.notify("Orlin cannot keep a history of dictations", history_->error());
  // Without a usable history dictation gets a null pointer and the app runs on.
  dictation_.setHistory(history_->ok() ? history_.get() : nullptr);
  dictation_.setConfig(config_);
  // The log gets the length and the application, not the dictated words.
  dictation_.onDone = [](const Dictation& d) {
    logLine("inserted " + std::to_string(characterCount(d.finalText)) + " characters" +
            (d.app.empty() ? std::string() : " into " + d.app));
  };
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
  // Made after the first loadConfig(), so writing the default file there does not trigger a
  // reload. A failure here costs only the reloading, so the start goes on.
  watcher_ = std::make_unique<ConfigWatcher>(paths_.configDir, "config.toml", [this] { loadConfig(false); });
  if (!watcher_->ok()) logLine("configuration changes will not be noticed (inotify failed)");

  helper_.onEvent = [this](const Json& event) { onHelperEvent(event); };
  helper_.onExit = [this](int status) { onHelperExit(status); };
  helper_.onHung = [this](const std::string& why) {
    // Lets onHelperExit() leave out its own notice for the exit that follows.
    hungTold_ = true;
    logLine("the helper stopped answering (" + why + "); starting it again");
    notifier_.notify("Orlin's helper stopped answering",
                     "Orlin is starting it again. If this keeps happening, run orlin-helper on a terminal to see why.");
  };
  // The helper's log goes on to standard error, a line at a time; its own download lines are left
  // out while the progress bar shows the download there.
  helper_.onLogLine = [this](const std::string& line) {
    if (terminalProgress_.drawing() && modelDownload_.active() && line.find("] downloading ") != std::string::npos) return;
    // Ends the progress line first, so that the log text does not run into it.
    terminalProgress_.finish();
    logText(line + "\n");
  };
  helper_.onBadLine = [this](const std::string& why) {
    // Lines one to five are logged, the fifth with the remark that no more will be. startHelper()
    // sets the count back for each new helper.
    if (++badLines_ <= kBadLinesReported)
      logLine("ignored " + why + " from the helper" +
              (badLines_ == kBadLinesReported ? " (further ones are not reported)" : ""));
  };
  helper_.setReplyTimeout(replyTimeout());
  // The icon and the indicator exist before the helper starts, since its events act on both.
  startStatusIcon();
  applyIndicatorSetting();
  if (!startHelper()) return 1;
  probeTimer_ = g_timeout_add_seconds(kProbeIntervalS, probeHelper, this);

  g_unix_signal_add(SIGINT, quit, this);
  g_unix_signal_add(SIGTERM, quit, this);
  logLine("running; settings in " + paths_.configFile());
  g_main_loop_run(loop_);
  return exitStatus_;
}

// Runs at the start and again whenever the watcher reports a change. Each way to fail leaves
// `config_` as it was, which means the defaults at the start and the previous settings later. Only
// a file that parses replaces it.
void OrlinApp::loadConfig(bool firstTime) {
  const std::string file = paths_.configFile();
  const std::string keeping = firstTime ? "; using the default settings" : "; keeping the previous settings";
  SettingsFile read = readSettingsFile(file);
  if (read.state == SettingsFile::State::missing && firstTime) {
    // Remembered for startStatusIcon(), which explains a missing status area at the first start
    // only.
    firstStart_ = true;
    if (writeNewFile(file, defaultConfigText())) {
      logLine("wrote the default settings to " + file);
      // The first start: how to dictate, once.
      notifier_.notifyAndLog("Orlin is ready: hold " + shortcutLabel(config_.pushToTalk) + " and speak",
                             "Hold " + shortcutLabel(config_.pushToTalk) + ", speak, and let go: the text is typed where "
                             "the cursor is. Hands-free: press " + shortcutLabel(config_.handsFree) +
                             ", speak, and press it again. The shortcuts and other settings are in " + file + ".");
    } else
      logLine("cannot write " + file + "; using the default settings");
    return;
  }
  // A file that disappears while the app runs is not written anew; the settings in memory stay in
  // force.
  if (read.state == SettingsFile::State::missing) {
    logLine(file + " is gone; keeping the current settings");
    return;
  }
  // An empty file is treated as a fault, not as a wish for the defaults, so a save that was cut
  // short does not wipe out the settings in use.
  std::string problem;
  if (read.state == SettingsFile::State::unusable)
    problem = file + " " + read.reason;
  else if (blankSettings(read.text))
    problem = file + " is empty (perhaps a save was cut short)";
  if (!problem.empty()) {
    logLine(problem + keeping);
    notifier_.notify("Orlin cannot use its settings file",
                     problem + ". Until it holds settings, the " + (firstTime ? "default" : "previous") +
                         " settings stay in use.");
    return;
  }
  const std::optional<std::string> text = std::move(read.text);
  ConfigReading reading = parseConfig(*text, file);
  if (!reading.config) {
    const std::string message = reading.problem.describe(file);
    logLine(message + keeping);
    notifier_.notify("Orlin's settings file has a mistake",
                     message + ". Fix it and save; until then the " +
                         (firstTime ? "default" : "previous") + " settings stay in use.");
    return;
  }
  // Saving the file without a real change neither logs nor configures the helper again.
  if (!firstTime && *reading.config == config_) return;
  // Both comparisons need the old `config_`, so they come before the assignment below.
  const bool serverChanged = !firstTime && reading.config->polishServer != config_.polishServer;
  const bool modelChanged = !firstTime && (chosenSpeechModel(*reading.config) != chosenSpeechModel(config_) ||
                                           reading.config->speechModels != config_.speechModels);
  config_ = *reading.config;
  // At the start run() hands the settings to the other parts itself, some of which do not exist
  // yet.
  if (firstTime) return;
  logLine("settings reloaded from " + file);
  if (serverChanged) logLine("the polishing server address applies from the next start");
  if (modelChanged) {
    logLine("the speech model setting applies from the next start");
    // Only a hub name can be downloaded, so the hint with the command is left out when the setting
    // names a folder.
    const std::string model = chosenSpeechModel(*reading.config);
    notifier_.notify("Orlin's speech model changes at its next start",
                     "Start Orlin again to use " + model + "." +
                         (validModelName(model) ? " To download it now: orlin models get " + model + "." : ""));
  }
  dictation_.setConfig(config_);
  meetings_.setKeepAudio(config_.keepAudio);
  applyIndicatorSetting();
  // With no helper running nothing is lost: the next one gets these settings when it says "ready".
  if (helper_.running()) sendConfiguration();
}

bool OrlinApp::startHelper() {
  // Built from `config_` at each start, so a restarted helper sees the settings held at that
  // moment.
  const std::map<std::string, std::string> env = helperEnvironment(config_, paths_.dataDir);
  const std::string binary = findHelperBinary();
  std::string error;
  if (!helper_.start(binary, env, error)) {
    logLine("cannot start the helper " + binary + ": " + error);
    notifier_.notify("Orlin cannot start its helper", error + ". Build it (scripts/build.sh) or set ORLIN_HELPER.");
    return false;
  }
  // The monotonic clock does not jump when the system time is set, so onHelperExit() can trust the
  // difference to tell a quick exit.
  helperStartedAt_ = g_get_monotonic_time();
  badLines_ = 0;
  return true;
}

// The reply itself is of no interest, so its handler is empty; what counts is whether one arrives
// before the time-out.
gboolean OrlinApp::probeHelper(gpointer self) {
  auto* app = static_cast<OrlinApp*>(self);
  // A helper that hangs while nobody asks it anything is noticed by this request's time-out.
  if (app->helper_.running()) app->helper_.request(Json{{"cmd", "status"}}, [](const Json&) {});
  return G_SOURCE_CONTINUE;
}

// Sent after each "ready" and after each reload while a helper runs. The audio folder is created
// first, and only when recordings are kept.
void OrlinApp::sendConfiguration() {
  if (config_.keepAudio) makeDirectories(paths_.audioDir());
  helper_.request(configureCommand(config_, paths_.audioDir(), cueFiles(config_, soundDataDirs())), [this](const Json& reply) {
    if (textField(reply, "error") == "helper-gone") return;  // the next helper is configured when ready
    // A helper can take the settings and still have no working shortcuts, so the reply is examined
    // and the user told what to do.
    const bool running = flagField(reply, "hotkeysRunning");
    logLine(running ? "settings applied; the shortcuts work" : "settings applied; the shortcuts do not work yet");
    if (!running) {
      const Notice notice = shortcutsNotice(onWayland());
      notifier_.notify(notice.title, notice.body);
    }
  });
}

void OrlinApp::onHelperEvent(const Json& event) {
  const std::string name = textField(event, "event");
  // The shared state sees each event before the branches below, including events that none of them
  // handles.
  if (state_.onEvent(event)) refreshState();
  if (name == "ready") {
    logLine("helper ready (version " + textField(event, "version", "?") + ")");
    // Asked once at start, as a host prompts: it may turn the desktop's accessibility on, which
    // pasting, context and withholding shortcut keys need.
    helper_.request({{"cmd", "requestAccessibility"}}, [](const Json&) {});
    sendConfiguration();
    modelDownload_.onReady(event, chosenSpeechModel(config_), config_.language);
    // At boot the accessibility bus may still be starting: only a refused microphone is
    // reported now; the rest comes with a "permissions" change or a failed insert.
    const Json permissions = objectField(event, "permissions");
    if (textField(permissions, "microphone") == "denied")
      if (auto notice = permissionNotice(permissions)) notifier_.notify(notice->title, notice->body);
    const std::string polish = textField(event, "localPolish", "unknown");
    // An event that says nothing about the local model reads as "unknown" and brings this notice
    // too, as long as polishing is switched on.
    if (config_.polish && polish != "available")
      notifier_.notify("Orlin's local model is not ready (" + polish + ")",
                       "Dictations are typed as heard until a model server answers. Start one (for example "
                       "llama-server --port 8080) or set [polish] server in config.toml.");
  } else if (name == "recording") {
    // The pointer is null when the indicator is switched off or has no display, hence the test in
    // each branch that uses it.
    if (indicator_) indicator_->show();
    const std::string mode = textField(event, "mode");
    logLine("recording (" + (mode == "handsFree" ? std::string("hands-free") : mode) + ")");
    dictation_.onRecording(event);
  } else if (name == "level") {
    // The value is read only while the indicator shows, and skipped unless it is a number, since
    // get<double>() throws on other types.
    if (indicator_ && indicator_->shown())
      if (auto rms = event.find("rms"); rms != event.end() && rms->is_number()) indicator_->level(rms->get<double>());
  } else if (name == "stopped") {
    if (indicator_) indicator_->hide();
    logLine("recording stopped");
  } else if (name == "cancelled") {
    if (indicator_) indicator_->hide();
    logLine("recording cancelled (" + cancelReason(textField(event, "reason")) + ")");
  } else if (name == "assetsProgress") {
    modelDownload_.onProgress(event);
  } else if (name == "transcript") {
    dictation_.onTranscript(event);
  } else if (name == "error") {
    const Notice notice = micErrorNotice(event);
    notifier_.notify(notice.title, notice.body);
  } else if (name == "permissions") {
    if (auto notice = permissionNotice(event)) notifier_.notify(notice->title, notice->body);
  } else if (name == "hotkeys") {
    if (textField(event, "source") == "trigger-socket" && !bindingsTold_) {
      // Once a run: the helper says it again at each of its starts.
      bindingsTold_ = true;
      const Notice notice = triggerBindingsNotice(
          bindingDesktop(std::getenv("XDG_CURRENT_DESKTOP"), std::getenv("SWAYSOCK")),
          resolvedProgramPath(findHelperBinary()),
          {{"pushToTalk", "push-to-talk", helperShortcut(config_.pushToTalk)},
           {"handsFree", "hands-free", helperShortcut(config_.handsFree)},
           {"command", "command", helperShortcut(config_.command)}});
      notifier_.notifyAndLog(notice.title, notice.body);
    }
    if (const std::string where = textField(event, "assignKeys"); !where.empty())
      notifier_.notify("Assign Orlin's shortcuts", "The desktop took them without keys: assign them in " + where + ".");
    // "running" counts as true when absent, so an event about something else is not mistaken for
    // failed shortcuts.
    if (!flagField(event, "running", true) && !flagField(event, "listenOnly")) {
      // Also sent when shortcuts are switched off on purpose; Orlin never does that.
      const Notice notice = shortcutsNotice(onWayland());
      notifier_.notify(notice.title, notice.body);
    }
  } else if (name == "micLost") {
    notifier_.notify("The microphone " + textField(event, "device") + " went away",
                     "The dictation so far is kept. Reconnect it or choose another microphone in config.toml.");
  } else if (name.rfind("meeting", 0) == 0) {
    // The prefix catches each meeting event. The meeting handles it first, because refreshState()
    // then asks whether one is active.
    meetings_.onEvent(event);
    refreshState();
    if (name == "meetingStarted") logLine("meeting notes started");
    if (name == "meetingStopped")
      logLine("meeting notes stopped" + (textField(event, "reason").empty() ? "" : " (" + textField(event, "reason") + ")"));
    // The log says who spoke, not what was said.
    if (name == "meetingSegment")
      logLine(std::string("meeting notes: words from ") + (textField(event, "source") == "mic" ? "you" : "the others"));
  }
}

// Clears what the lost helper left behind (meeting, indicator, state) before deciding whether to
// restart it, so neither path shows a recording that has ended.
void OrlinApp::onHelperExit(int status) {
  logLine("the helper ended (" + helperEndDescription(status) + ")");
  meetings_.helperGone();
  if (indicator_) indicator_->hide();
  state_.reset();
  refreshState();
  // Only helpers that end soon after their start count towards giving up.
  if (g_get_monotonic_time() - helperStartedAt_ < kQuickExitUs)
    ++quickExits_;
  else
    quickExits_ = 0;
  // Five exits in a row, each within 10 s of its start, reach the limit. Four of them and then a
  // helper that lasts 30 s set the count back to 0.
  if (quickExits_ >= kQuickExitLimit) {
    notifier_.notify("Orlin's helper keeps stopping",
                     "Run orlin-helper on a terminal to see why; Orlin has given up restarting it.");
    exitStatus_ = 1;
    g_main_loop_quit(loop_);
    return;
  }
  // Said once for a helper that ended on its own (a hung one was announced already), and not
  // again while it keeps ending soon after each start.
  if (!hungTold_ && quickExits_ <= 1) {
    const Notice notice = helperRestartedNotice(status);
    notifier_.notify(notice.title, notice.body);
  }
  // Covers one exit only; the next one is announced again unless that helper hung as well.
  hungTold_ = false;
  // An identifier other than 0 means a restart is already waiting, so a second is not added.
  if (!restartTimer_) restartTimer_ = g_timeout_add(kRestartDelayMs, restartHelper, this);
}

gboolean OrlinApp::restartHelper(gpointer self) {
  auto* app = static_cast<OrlinApp*>(self);
  // Returning G_SOURCE_REMOVE destroys this timer, so its identifier is forgotten first; otherwise
  // the destructor would try to remove a source that is gone.
  app->restartTimer_ = 0;
  // A helper that cannot even be started ends the app with status 1, unlike one that starts and
  // then exits, which gets further tries.
  if (!app->startHelper()) {
    app->exitStatus_ = 1;
    g_main_loop_quit(app->loop_);
  }
  return G_SOURCE_REMOVE;
}

gboolean OrlinApp::quit(gpointer self) {
  g_main_loop_quit(static_cast<OrlinApp*>(self)->loop_);
  // Only the loop is stopped here; run() then returns and the destructor shuts the helper down.
  // The signal source stays installed, so a second signal takes the same path.
  return G_SOURCE_CONTINUE;
}

// Handles one request from the control socket. `answer` owns the responder and is moved into the
// meeting call, which may use it later; an unknown request is answered at once, so the client is
// not left waiting.
void OrlinApp::control(const std::string& request, ControlServer::Respond respond) {
  // The meeting's state changes when the helper answers: the icon follows then.
  auto answer = [this, respond = std::move(respond)](const Json& reply) {
    respond(reply);
    refreshState();
  };
  if (request == "meeting start")
    meetings_.start(std::move(answer));
  else if (request == "meeting stop")
    meetings_.stop(std::move(answer));
  else
    answer(Json{{"ok", false}, {"error", "unknown request"}});
}

void OrlinApp::startStatusIcon() {
  StatusIcon::Actions actions;
  // The actions capture `this`, which is why the destructor drops the icon before the rest of the
  // app goes.
  actions.toggleMeeting = [this] { toggleMeetingFromMenu(); };
  actions.openHistory = [this] { openHistory(); };
  actions.openSettings = [this] { openFile(paths_.configFile(), "the settings file"); };
  actions.quit = [this] { g_main_loop_quit(loop_); };
  actions.noStatusArea = [this] {
    if (!firstStart_) return;  // said at the first start only
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const Notice notice = noStatusAreaNotice(desktop ? desktop : "");
    notifier_.notify(notice.title, notice.body);
  };
  statusIcon_ = std::make_unique<StatusIcon>(statusIconDir(), std::move(actions));
  if (!statusIcon_->start()) {
    // A null pointer is how the other methods know there is no icon.
    statusIcon_.reset();
    logLine("no display for a status icon (DISPLAY and WAYLAND_DISPLAY are not usable); running without one");
  }
}

// Safe to repeat at each reload: switching the setting off destroys the indicator, and an existing
// one is kept as it is.
void OrlinApp::applyIndicatorSetting() {
  if (!config_.indicator) {
    indicator_.reset();
    return;
  }
  if (indicator_) return;
  indicator_ = std::make_unique<RecordingIndicator>();
  if (indicator_->start()) {
    logLine("a recording indicator shows at the top of the screen while Orlin listens (" + indicator_->how() + ")");
  } else {
    // Dropped after a failed start, so the tests elsewhere see none; the next reload that changes
    // a setting tries again.
    indicator_.reset();
    logLine("no recording indicator: no display to show it on");
  }
}

void OrlinApp::refreshState() {
  // The state combines helper events with the meeting, so the meeting part is brought up to date
  // before it is read.
  state_.setMeeting(meetings_.active());
  const AppState now = state_.state();
  // Only a change is logged, because this runs after many events that change nothing. The icon is
  // updated each time, as the meeting can begin or end without a new state.
  if (now != shownState_) {
    shownState_ = now;
    logLine(std::string("state: ") + stateName(now));
  }
  if (statusIcon_) statusIcon_->show(now, meetings_.active());
}

// Picks start or stop by the state at the moment of the click. The outcome comes later in the
// reply and is told as a notice, since a menu has no terminal to answer on. A successful start
// gives no notice.
void OrlinApp::toggleMeetingFromMenu() {
  if (meetings_.active()) {
    meetings_.stop([this](const Json& reply) {
      if (flagField(reply, "ok"))
        notifier_.notify("Orlin saved the meeting notes", textField(reply, "notes"));
      else
        notifier_.notify("Orlin could not stop the meeting notes", textField(reply, "error", "unknown error"));
      refreshState();
    });
  } else {
    meetings_.start([this](const Json& reply) {
      if (!flagField(reply, "ok"))
        notifier_.notify("Orlin could not start meeting notes", textField(reply, "error", "unknown error"));
      refreshState();
    });
  }
}

void OrlinApp::openHistory() {
  // The history as text in the runtime folder, opened with the desktop's viewer for text.
  const std::string file = paths_.runtimeDir + "/history.txt";
  std::string text = "Orlin: the latest dictations, newest last (orlin history prints them too)\n\n";
  if (!history_ || !history_->ok()) {
    text += "The history cannot be read.\n";
  } else if (auto dictations = history_->read(200)) {
    if (dictations->empty()) text += "No dictations yet.\n";
    for (const auto& d : *dictations) text += formatDictation(d) + "\n";
  } else {
    text += "The history cannot be read: " + history_->error() + "\n";
  }
  // The same file is replaced at each opening, so it shows the history as it was at the last
  // click.
  if (!writeNewFile(file, text)) {
    notifier_.notify("Orlin cannot show the history", "Writing " + file + " failed.");
    return;
  }
  openFile(file, "the history");
}

// Tries the desktop's default application first, then each editor that editorCommands() proposes,
// and stops at the first that starts. If none does, the notice names the path so that the file can
// be opened by hand.
void OrlinApp::openFile(const std::string& path, const std::string& what) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  // When no URI could be made the launch is skipped, so `error` still holds the reason for that.
  const bool opened = uri && g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  if (opened) {
    logLine("opened " + what + " (" + path + ")");
    return;
  }
  // The message is copied before the error is cleared. The clearing is needed because `error` is
  // used again below, and GLib expects it to be null at each call.
  const std::string reason = error ? error->message : "no application for it";
  g_clear_error(&error);
  // No application for text files: the user's editor in a terminal, or a common editor.
  auto variable = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  auto installed = [](const std::string& program) {
    gchar* found = g_find_program_in_path(program.c_str());
    g_free(found);
    return found != nullptr;
  };
  for (const auto& command : editorCommands(path, variable, installed)) {
    std::vector<gchar*> argv;
    // The pointers borrow the words of `command`, which outlives the call. The cast is needed
    // because GLib takes non-const strings, though it does not change them.
    for (const auto& word : command) argv.push_back(const_cast<gchar*>(word.c_str()));
    argv.push_back(nullptr);
    // With no request to keep the child for this process, GLib reaps it itself. Success means that
    // the program was started, not that it showed the file.
    if (g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
      logLine("opened " + what + " (" + path + ") with " + command[0]);
      return;
    }
    g_clear_error(&error);
  }
  // Reports the desktop's reason from the first attempt; the errors of the editors were cleared
  // along the way.
  logLine("cannot open " + what + " (" + path + "): " + reason);
  notifier_.notify("Orlin cannot open " + what,
                   reason + ", and no text editor was found (set EDITOR, or install one such as gedit or "
                            "mousepad). The file is " + path + ".");
}

}  // namespace orlin::host
