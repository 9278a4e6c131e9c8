#include "app/helper.h"

#include "app/io.h"
#include "platform/speech_engine.h"
#include "platform/system_info.h"

#include <algorithm>
#include <cstdlib>

namespace orlin {

namespace {
Helper* sharedHelper = nullptr;
}

Helper::Helper(MainLoop& loop, PlatformServices services)
    : recorder(loop, services.audioEngine, services.audioFiles),
      cues(services.soundPlayer),
      startedAt(loop.now()),
      loop_(loop),
      services_(services),
      permissions_(loop, services.permissionProbes, services.settingsOpener) {
  Devices::setPlatform(services.audioDevices);
  exitProcess = [](int status) { std::exit(status); };
  addControllerCommands();
  addDictationCommands();
}

Helper::~Helper() {
  if (sharedHelper == this) sharedHelper = nullptr;
}

Helper& Helper::shared() { return *sharedHelper; }
void Helper::setShared(Helper* helper) { sharedHelper = helper; }

void Helper::addCommand(const std::string& name, CommandHandler handler) {
  commands_[name] = std::move(handler);
}

std::string Helper::polishAvailability() const {
  return localPolishAvailability ? localPolishAvailability() : "unsupported";
}

void Helper::boot() {
  wireRecorder();
  lastPermissions = permissions_.snapshot();
  Json ready = {
      {"version", kVersion},
      {"macos", services_.systemInfo ? services_.systemInfo->osDescription() : std::string("Linux")},
      {"speechAnalyzer", services_.speechEngine && services_.speechEngine->available()},
      {"localPolish", polishAvailability()},
      {"permissions", lastPermissions},
  };
  IO::emit("ready", std::move(ready));
}

void Helper::handle(const Json& message) {
  const std::string cmd = msg::str(message, "cmd").value_or("");
  auto it = commands_.find(cmd);
  if (it == commands_.end()) {
    IO::reply(ridOf(message), {{"error", "unknown command"}});
    return;
  }
  it->second(message);
}

void Helper::shutdown() {
  if (shutdownMeetings) shutdownMeetings();
  cancelWithoutEvents();
  ducker.end();
}

void Helper::addControllerCommands() {
  addCommand("configure", [this](const Json& m) { configure(m); });
  addCommand("status", [this](const Json& m) { status(m); });
  addCommand("permissions", [this](const Json& m) {
    IO::reply(ridOf(m), {{"permissions", permissions_.snapshot()}});
  });
  addCommand("requestMicrophone", [this](const Json& m) {
    permissions_.requestMicrophone([this, rid = ridOf(m)](bool granted) {
      IO::reply(rid, {{"granted", granted}, {"permissions", permissions_.snapshot()}});
    });
  });
  addCommand("requestAccessibility", [this](const Json& m) {
    IO::reply(ridOf(m), {{"granted", permissions_.accessibility(true)}});
  });
  addCommand("openSettings", [this](const Json& m) {
    permissions_.openSettings(msg::str(m, "pane").value_or("accessibility"));
    IO::reply(ridOf(m), {{"ok", true}});
  });
  addCommand("quit", [this](const Json&) {
    shutdown();
    IO::flush();
    exitProcess(0);
  });
}

void Helper::configure(const Json& message) {
  ConfigureRequest request = readConfigureRequest(message, settings.locale);
  request.settings.shortcutRecording = settings.shortcutRecording;
  settings = std::move(request.settings);
  deviceAndCueSettings = std::move(request.outside);
  applyAudioSettings();
  IO::reply(ridOf(message), {{"ok", true}, {"hotkeysRunning", false}, {"listenOnly", false}});
}

void Helper::status(const Json& message) {
  Json reply = {
      {"recording", recordingId.has_value()},
      {"mode", rawString(mode)},
      {"hotkeysRunning", false},
      {"listenOnly", false},
      {"localPolish", polishAvailability()},
      {"permissions", permissions_.snapshot()},
      {"customShortcuts", Json::array()},
  };
  IO::reply(ridOf(message), std::move(reply));
}

}  // namespace orlin
