// Running a dictation from an audio file instead of the microphone ("simulateRecording").
#include "app/helper.h"
#include "host/io.h"
#include "host/recording_id.h"

namespace orlin {

// Follows the course of a real dictation: set the recording state, announce it, start the
// recorder, stop. It is refused while another recording runs or when no path is given.
void Helper::simulateRecording(const Json& message) {
  const auto path = msg::str(message, "path");
  if (recordingId || !path) {
    IO::reply(ridOf(message), {{"ok", false}});
    return;
  }
  const std::string id = newRecordingId();
  setRecordingId(id);
  mode = parseMode(msg::str(message, "mode").value_or("")).value_or(Mode::dictation);
  startedAt = loop_.now();
  selection = msg::str(message, "selection");
  // A context object in the message takes precedence over capturing one; whatever the source, the
  // event carries an object.
  auto given = message.find("context");
  if (given != message.end() && given->is_object()) context = *given;
  else context = captureContext ? captureContext(false) : Json::object();
  if (!context.is_object()) context = Json::object();
  IO::emit("recording", {{"id", id},
                         {"mode", rawString(mode)},
                         {"source", "test"},
                         {"context", context},
                         {"device", msg::str(message, "device").value_or("file")},
                         {"transport", msg::str(message, "transport").value_or("file")}});

  RecorderConfig config;
  config.locale = settings.locale;
  config.alternates = settings.alternates;
  config.contextualStrings = settings.contextualStrings;
  config.deviceUID = std::nullopt;
  // Engine and keepAudio are fixed here, whatever the settings say.
  config.engine = "apple";
  config.keepAudio = false;
  if (auto error = recorder.startFromFile(*path, config)) {
    // The id was set before the start, so it has to be cleared, or later requests would be refused
    // as if a recording still ran.
    setRecordingId(std::nullopt);
    IO::emit("error", {{"code", "file"}, {"message", error->description}});
    IO::reply(ridOf(message), {{"ok", false}});
    return;
  }
  IO::reply(ridOf(message), {{"ok", true}, {"id", id}});
  loop_.after(seconds(0.2), [this, id] {
    // This recording may have ended and another begun within the 0.2 s; comparing ids keeps the
    // timer from stopping the wrong one.
    if (recordingId == id) stop("test");
  });
}

}  // namespace orlin
