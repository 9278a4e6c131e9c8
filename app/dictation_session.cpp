// The life of one dictation recording inside the controller: begin, stop, cancel, the switch to
// command mode, latching into hands-free mode, the limit timers, the recorder's callbacks and
// the commands "start", "stop", "cancel" and "mics".
#include "app/helper.h"
#include "audio/devices.h"
#include "host/io.h"
#include "host/recording_id.h"

namespace orlin {

namespace {

// Whole milliseconds, rounded toward zero: 1.2345 s gives 1234.
int64_t millis(Duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

}  // namespace

// The session code changes recordingId through here and not directly, so that recordingChanged
// hears of each change. The hook gets only whether a recording runs, after the new value is in
// place.
void Helper::setRecordingId(std::optional<std::string> id) {
  recordingId = std::move(id);
  if (recordingChanged) recordingChanged(recordingId.has_value());
}

// Gives no path when no audio directory is set. One trailing slash is dropped before the name is
// joined: "/tmp/a/" and id "7" give "/tmp/a/7.wav".
std::optional<std::string> Helper::audioFileFor(const std::string& id) const {
  if (!settings.audioDir) return std::nullopt;
  std::string dir = *settings.audioDir;
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  return dir + "/" + id + ".wav";
}

void Helper::wireRecorder() {
  recorder.log = [](const std::string& line) { IO::log(line); };
  recorder.onLevel = [](float rms) { IO::emit("level", {{"rms", static_cast<double>(rms)}}); };
  // Text that arrives once the recording has ended has no id to go with and is dropped.
  recorder.onPartial = [this](const std::string& text) {
    if (recordingId) IO::emit("partial", {{"id", *recordingId}, {"text", text}});
  };
  recorder.onDeviceLost = [this](const std::string& name) {
    if (!recordingId) return;
    // Goes out before stop, which clears the id this event needs.
    IO::emit("micLost", {{"id", *recordingId}, {"device", name}});
    stop("device-lost");
  };
}

void Helper::applyAudioSettings() {
  Devices::setRanking(deviceAndCueSettings.micRanking);
  cues.enabled = deviceAndCueSettings.soundsEnabled;
  cues.volume = deviceAndCueSettings.soundVolume;
  cues.load(deviceAndCueSettings.cues);
}

// Does nothing while a recording runs. The id is set before the recorder starts and taken back if
// it fails, so recordingChanged hears true and then false in that case. A caller learns the
// outcome from recordingId, as the "start" command does.
void Helper::begin(Mode newMode, bool held, const std::string& source) {
  if (recordingId) return;
  const std::string id = newRecordingId();
  setRecordingId(id);
  mode = newMode;
  holding = held;
  startedAt = loop_.now();
  // Without this, a selection left by the previous recording could end up in this one's
  // transcript.
  selection.reset();

  RecorderConfig config;
  config.locale = settings.locale;
  config.alternates = mode == Mode::command ? std::vector<std::string>{} : settings.alternates;
  config.contextualStrings = settings.contextualStrings;
  config.deviceUID = settings.micPreference;
  config.engine = settings.engine;
  config.keepAudio = settings.keepAudio;

  // A held shortcut sounds only after minHold, and only if the same recording still runs: with 0.3
  // s, a press released and ended after 0.2 s plays no start cue.
  if (held) {
    loop_.after(seconds(settings.minHold), [this, id] {
      if (recordingId == id) cues.play("start");
    });
  } else {
    cues.play("start");
  }

  // The id is cleared before anything is reported, so the failed start leaves no recording behind.
  // The fresh permission snapshot decides the reason: a microphone word other than "granted" gives
  // "permission", anything else the recorder's own failure word.
  if (auto error = recorder.start(config)) {
    setRecordingId(std::nullopt);
    Json snapshot = permissions_.snapshot();
    std::string reason;
    auto mic = snapshot.find("microphone");
    if (mic != snapshot.end() && mic->is_string() && mic->get<std::string>() != "granted") reason = "permission";
    else reason = rawString(Recorder::failure(*error));
    IO::emit("error", {{"code", "mic"},
                       {"message", error->description},
                       {"permissions", snapshot},
                       {"reason", reason},
                       {"device", recorder.deviceName()}});
    cues.play("cancel");
    return;
  }

  // The id is checked when the delay ends: a recording stopped within 0.18 s has already called
  // ducker.end(), and a begin after it would have no end of its own.
  if (settings.muteAudio) {
    loop_.after(seconds(0.18), [this, id] {
      if (recordingId == id) ducker.begin();
    });
  }
  // The recording is reported at once, with what the window system tells; the accessibility tree
  // of the front application (which can be slow to answer) is read just after.
  context = applicationContext ? applicationContext() : Json::object();
  if (!context.is_object()) context = Json::object();
  IO::emit("recording", {{"id", id},
                         {"mode", rawString(mode)},
                         {"source", source},
                         {"context", context},
                         {"device", recorder.deviceName()},
                         {"transport", recorder.deviceTransport()}});
  // Marks the context as unread before the reading is posted. Whichever comes first, the posted
  // call or a stop or cancel, reads it and clears the mark, so it is read once.
  contextPending = id;
  loop_.post([this, id] { completeContext(id); });

  maxTimer.cancel();
  maxTimer = loop_.after(seconds(settings.maxRecording), [this, id] {
    if (recordingId == id) stop("limit");
  });
  // With maxRecording at 300 the warning comes after 240 s; at 120 or less there is none. No
  // handle is kept to cancel this timer, so the id check is what silences it after an early end.
  if (settings.maxRecording > 120) {
    loop_.after(seconds(settings.maxRecording - 60), [this, id] {
      if (recordingId == id) IO::emit("limitWarning", {{"id", id}, {"secondsLeft", 60}});
    });
  }
}

// The first check lets one call per recording through. The second covers a recording dropped by
// cancelWithoutEvents, which leaves contextPending set. The selection is read last, since
// captureSelection looks in the context first.
void Helper::completeContext(const std::string& id) {
  if (contextPending != id) return;
  contextPending.reset();
  if (recordingId != id) return;
  if (captureContext) {
    Json full = captureContext(settings.captureContextText);
    // If the hook gives something other than an object, the application part read by begin stays.
    if (full.is_object()) context = std::move(full);
  }
  if (mode == Mode::command) captureSelection(id);
}

// The transcript comes later through the recorder's callback, when a new recording may already
// have replaced mode, context and selection. Their values are therefore copied here, and the
// callback uses the copies and not the helper. "stopped" is emitted before the recorder is asked
// to finish, so it precedes "transcript".
void Helper::stop(const std::string& source) {
  if (!recordingId) return;
  // Must come before the id is cleared: completeContext reads nothing for a recording that is no
  // longer current.
  completeContext(*recordingId);
  maxTimer.cancel();
  const std::string id = *recordingId;
  const Mode keptMode = mode;
  const Json keptContext = context;
  const std::optional<std::string> keptSelection = selection;
  setRecordingId(std::nullopt);
  holding = false;
  ducker.end();
  cues.play("stop");
  IO::emit("stopped", {{"id", id}, {"source", source}});

  std::optional<std::string> audioPath;
  // The engine "none" asks for the file even without keepAudio. The path is still empty when no
  // audio directory is set.
  if (settings.keepAudio || settings.engine == "none") audioPath = audioFileFor(id);
  const std::string deviceUid = recorder.deviceUID();
  recorder.stop(audioPath, [id, keptMode, keptContext, keptSelection, deviceUid](RecordingResult result) {
    Json fields = {{"id", id},
                   {"mode", rawString(keptMode)},
                   {"language", result.language},
                   {"text", result.text},
                   {"durationMs", result.durationMs},
                   {"speechMs", result.speechMs},
                   {"engine", result.engine},
                   {"asrMs", result.asrMs},
                   {"context", keptContext},
                   {"peakLevel", static_cast<double>(result.peakLevel)}};
    if (keptSelection) fields["selection"] = *keptSelection;
    // Why nothing was heard, when the microphone's own switch is the reason.
    if (result.text.empty() && Devices::inputMuted(deviceUid)) fields["micMuted"] = true;
    if (result.audioPath) fields["audioPath"] = *result.audioPath;
    IO::emit("transcript", std::move(fields));
  });
}

// Unlike stop, this reports in the same call, so it reads mode and context directly. The context
// is completed first, while the id is still set.
void Helper::cancel(const std::string& reason) {
  if (!recordingId) return;
  completeContext(*recordingId);
  const std::string id = *recordingId;
  maxTimer.cancel();
  setRecordingId(std::nullopt);
  holding = false;
  const Duration elapsed = loop_.now() - startedAt;
  std::optional<std::string> savePath;
  // Audio is kept only for a cancel by "escape" or "ui" that comes after more than 1.5 s: "escape"
  // at 2 s asks for a file, at 1.5 s exactly it does not.
  if ((reason == "escape" || reason == "ui") && toSeconds(elapsed) > 1.5) savePath = audioFileFor(id);
  const std::optional<std::string> saved = recorder.cancel(savePath);
  ducker.end();
  if (reason != "too-short") cues.play("cancel");
  Json fields = {{"id", id},
                 {"reason", reason},
                 {"mode", rawString(mode)},
                 {"context", context},
                 {"durationMs", millis(elapsed)}};
  if (saved) fields["audioPath"] = *saved;
  IO::emit("cancelled", std::move(fields));
}

// The end used by shutdown: no event, no cue and no saved audio, though recordingChanged is still
// told. The ducker is left alone here, as shutdown ends it next.
void Helper::cancelWithoutEvents() {
  if (!recordingId) return;
  maxTimer.cancel();
  setRecordingId(std::nullopt);
  holding = false;
  recorder.cancel(std::nullopt);
}

// The mode is set before the pending check, because a completeContext still to come reads the
// selection only in command mode. The recorder goes on with the configuration that begin gave it.
void Helper::switchToCommand() {
  if (!recordingId) return;
  mode = Mode::command;
  holding = true;
  IO::emit("mode", {{"id", *recordingId}, {"mode", "command"}});
  if (contextPending != recordingId) captureSelection(*recordingId);  // else the context's reading does
}

// Clearing holding means the release of the shortcut no longer ends the recording; a stop, a
// cancel or the limit timer does.
void Helper::latchHandsFree() {
  if (!recordingId) return;
  mode = Mode::handsFree;
  holding = false;
  cues.play("lock");
  IO::emit("mode", {{"id", *recordingId}, {"mode", "handsFree"}});
}

// A non-empty selection already in the context is taken as it is, which spares the copy. Otherwise
// copySelection is asked, and its answer comes through a callback.
void Helper::captureSelection(const std::string& id) {
  auto it = context.find("selection");
  if (it != context.end() && it->is_string() && !it->get<std::string>().empty()) {
    selection = it->get<std::string>();
    return;
  }
  if (!copySelection) return;
  copySelection([this, id](std::optional<std::string> text) {
    if (recordingId && *recordingId != id) return;
    selection = std::move(text);
  });
}

void Helper::addDictationCommands() {
  addCommand("start", [this](const Json& m) {
    // A missing or unknown mode becomes hands-free, which fits a start that has no key to release.
    const Mode requested = parseMode(msg::str(m, "mode").value_or("")).value_or(Mode::handsFree);
    begin(requested, false, msg::str(m, "source").value_or("ui"));
    // While a recording already runs, begin does nothing and the reply carries that recording's id
    // with ok true.
    IO::reply(ridOf(m), {{"ok", recordingId.has_value()}, {"id", recordingId ? Json(*recordingId) : Json(nullptr)}});
  });
  addCommand("stop", [this](const Json& m) {
    // The reply is ok even when nothing was recording; the text follows in the "transcript" event.
    stop(msg::str(m, "source").value_or("ui"));
    IO::reply(ridOf(m), {{"ok", true}});
  });
  addCommand("cancel", [this](const Json& m) {
    cancel(msg::str(m, "reason").value_or("ui"));
    IO::reply(ridOf(m), {{"ok", true}});
  });
  addCommand("mics", [](const Json& m) {
    Json devices = Json::array();
    for (const auto& d : Devices::inputs())
      devices.push_back({{"uid", d.uid}, {"name", d.name}, {"transport", d.transport}, {"isDefault", d.isDefault}});
    IO::reply(ridOf(m), {{"devices", devices}});
  });
  addCommand("simulateRecording", [this](const Json& m) { simulateRecording(m); });
  addCommand("simulate", [this](const Json& m) { shortcutActions.simulate(m); });
}

}  // namespace orlin
