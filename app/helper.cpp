/*
 * Starts the helper, sends each incoming command to its handler and ends the process in order. The
 * constructor fills the command table; boot then wires the callbacks, emits "ready" and starts the
 * permission checks. Handlers reply for themselves, some of them later, so handle counts the
 * commands taken and endWhenAnswered compares that count with the replies sent. "quit" goes
 * through that wait before shutdown, flush and exit.
 */
#include "app/helper.h"

#include "host/io.h"
#include "platform/speech_engine.h"
#include "platform/system_info.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace orlin {

namespace {
// Not owned: setShared stores the pointer and the helper's destructor clears it.
Helper* sharedHelper = nullptr;
}

// Members are made in the order the class declares them, so loop_, services_ and permissions_ do
// not exist yet when the recorder and hotkeys are built. Those take the parameters instead, and
// the lambda that uses permissions_ must not be called before construction ends.
Helper::Helper(MainLoop& loop, PlatformServices services)
    : recorder(loop, services.audioEngine, services.audioFiles),
      cues(services.soundPlayer),
      startedAt(loop.now()),
      hotkeys(loop, services.eventTap, [this] { return permissions_.accessibility(false); },
              services.systemInfo ? services.systemInfo->parentPid() : static_cast<int>(getppid())),
      loop_(loop),
      services_(services),
      permissions_(loop, services.permissionProbes, services.settingsOpener) {
  Devices::setPlatform(services.audioDevices);
  exitProcess = [](int status) { std::exit(status); };
  repliesBefore_ = IO::repliesSent();
  addControllerCommands();
  addDictationCommands();
  addShortcutCommands();
}

Helper::~Helper() {
  // Another helper made shared in the meantime keeps its place.
  if (sharedHelper == this) sharedHelper = nullptr;
}

// setShared must have been called with a living helper first.
Helper& Helper::shared() { return *sharedHelper; }
void Helper::setShared(Helper* helper) { sharedHelper = helper; }

// The hooks for local polishing and final transcription must be filled before this call, or
// "ready" reports their default words. The snapshot sent in "ready" is also kept as
// lastPermissions.
void Helper::boot() {
  wireRecorder();
  wireHotkeys();
  lastPermissions = permissions_.snapshot();
  Json ready = {
      {"version", kVersion},
      {"macos", services_.systemInfo ? services_.systemInfo->osDescription() : std::string("Linux")},
      {"speechAnalyzer", services_.speechEngine && services_.speechEngine->available()},
      {"localPolish", localPolishAvailability ? localPolishAvailability() : std::string("unsupported")},
      {"finalTranscription", finalTranscription ? finalTranscription() : std::string("on-device")},
      {"permissions", lastPermissions},
  };
  addSpeechEngineFields(ready);
  IO::emit("ready", std::move(ready));
  schedulePermissionCheck();
}

void Helper::handle(const Json& message) {
  if (ending_) return;
  const std::string cmd = msg::str(message, "cmd").value_or("");
  // "quit" sends no reply, so counting it would keep the answered test from coming true. Every
  // other command counts, unknown ones too, as they get an error reply.
  if (cmd != "quit") ++commandsTaken_;
  const CommandTable::Handler* handler = commands_.find(cmd);
  if (!handler) {
    IO::reply(ridOf(message), {{"error", "unknown command"}});
    return;
  }
  (*handler)(message);
}

// The recording is dropped without events before the ducker ends, and the desktop's hook runs
// last. The two hooks may be unset.
void Helper::shutdown() {
  if (shutdownMeetings) shutdownMeetings();
  cancelWithoutEvents();
  ducker.end();
  hotkeys.stop();
  if (shutdownDesktop) shutdownDesktop();
}

void Helper::endWhenAnswered(std::function<void()> end) {
  if (ending_) return;
  ending_ = true;
  const TimePoint deadline = later(loop_.now(), seconds(kEndGrace));
  // The reply count belongs to the process, so the count at construction is subtracted: with 5
  // replies before and 3 commands taken, the answer is yes once 8 have been sent.
  auto answered = [this] { return IO::repliesSent() - repliesBefore_ >= commandsTaken_; };
  if (answered()) {
    end();
    return;
  }
  // Looks again every 10 ms while the loop goes on serving completions. A command that never
  // replies delays the end by kEndGrace at most.
  endTimer_ = loop_.every(std::chrono::milliseconds(10), [this, answered, deadline, end] {
    if (!answered() && loop_.now() < deadline) return;
    // Cancelled before end runs, so that an end which returns, as with a replaced exitProcess, is
    // not run again.
    endTimer_.cancel();
    end();
  });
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
    endWhenAnswered([this] {
      shutdown();
      // exitProcess does not come back here in normal use, so pending output is flushed first.
      IO::flush();
      exitProcess(0);
    });
  });
}

void Helper::configure(const Json& message) {
  ConfigureRequest request = readConfigureRequest(message, settings.locale);
  // The request replaces the settings as a whole, so the current shortcutRecording is carried over
  // by hand.
  request.settings.shortcutRecording = settings.shortcutRecording;
  // Read before the replacement below, since configureShortcuts needs the former value.
  const bool hotkeysWereEnabled = settings.hotkeysEnabled;
  settings = std::move(request.settings);
  deviceAndCueSettings = std::move(request.outside);
  applyAudioSettings();
  hotkeys.doubleTapHandsFree = request.doubleTapHandsFree;
  hotkeys.tripleTapNotes = request.tripleTapNotes;
  configureShortcuts(message, hotkeysWereEnabled);
  IO::reply(ridOf(message), {{"ok", true}, {"hotkeysRunning", hotkeys.isRunning()}, {"listenOnly", hotkeys.listenOnly()}});
}

// The engine that gives the dictation text, and its model's name (null when it names none).
void Helper::addSpeechEngineFields(Json& fields) const {
  // With no engine, or one that gives an empty name, the fields are still present and hold null.
  const platform::SpeechEngine* engine = services_.speechEngine;
  const std::string name = engine ? engine->engineName() : "";
  const std::string model = engine ? engine->modelName() : "";
  fields["speechEngine"] = name.empty() ? Json(nullptr) : Json(name);
  fields["speechModel"] = model.empty() ? Json(nullptr) : Json(model);
}

void Helper::status(const Json& message) {
  Json reply = {
      {"recording", recordingId.has_value()},
      {"mode", rawString(mode)},
      {"hotkeysRunning", hotkeys.isRunning()},
      {"listenOnly", hotkeys.listenOnly()},
      {"permissions", permissions_.snapshot()},
      {"customShortcuts", customShortcutNames()},
      {"finalTranscription", finalTranscription ? finalTranscription() : std::string("on-device")},
      // Answered from what is known now, so the reply keeps its place among the others.
      {"localPolish", localPolishAvailability ? localPolishAvailability() : std::string("unsupported")},
  };
  addSpeechEngineFields(reply);
  IO::reply(ridOf(message), std::move(reply));
}

}  // namespace orlin
