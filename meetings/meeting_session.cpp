/*
 * Runs the captures of one meeting. Each source, microphone or system audio, is given the shared
 * monitor, an optional raw file and a transcriber before its capture starts. Capture callbacks
 * push buffers into the source, and transcriber results leave as segment and partial events
 * carrying the monitor's echo findings. The callbacks hold weak references and report a lost
 * capture through the main loop, so a late call does not reach a session that is gone. Stopping
 * ends timers and captures and closes the raw files, which can then be mixed.
 */
#include "meetings/meeting_session.h"

#include "host/io.h"
#include "meetings/meeting_mix.h"
#include "meetings/milliseconds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace orlin {

namespace MeetingErrors {
namespace {
PlatformError make(int code, const char* text) { return {kDomain, code, text}; }
}  // namespace
// This error and the next share code 1, so only the text tells them apart.
PlatformError noMicrophone() { return make(1, "No microphone is connected."); }
PlatformError noMicrophoneInput() { return make(1, "No microphone input is available."); }
PlatformError noSystemAudio() { return make(2, "Capturing call audio needs macOS 14.2 or later."); }
PlatformError micNotOpened() { return make(3, "The microphone could not be opened."); }
PlatformError micNotStarted() { return make(4, "The microphone could not be started."); }
}  // namespace MeetingErrors

// The loop must already be set, since the start time is read from it here; elapsed time and the
// placing of live audio count from that moment.
MeetingSession::MeetingSession(std::string id_, MeetingServices services)
    : id(std::move(id_)),
      startedAt(services.loop->now()),
      monitor(std::make_shared<AcousticMonitor>()),
      services_(std::move(services)) {}

MeetingSession::~MeetingSession() { stopCapture(); }

double MeetingSession::elapsed() const { return toSeconds(services_.loop->now() - startedAt); }

std::shared_ptr<MeetingSource> MeetingSession::makeSource(const std::string& kind, const std::string& speaker) const {
  // The clock captures the loop rather than the session, so a source does not depend on the
  // session's lifetime, but the loop must outlive it.
  MainLoop* loop = services_.loop;
  return std::make_shared<MeetingSource>(kind, speaker, [loop] { return loop->now(); });
}

// Runs before the capture starts, so that the first buffer already finds the monitor, the raw file
// and the transcriber in place.
void MeetingSession::prepare(const std::shared_ptr<MeetingSource>& source) {
  source->monitor = monitor;
  if (keepAudio && audioPath) keepSourceAudio(*source);
  wire(source, locale, contextualStrings);
}

void MeetingSession::keepSourceAudio(MeetingSource& source) const {
  // An audioPath of "m.wav" and the kind "mic" give "m.wav.mic.raw". The source may settle on
  // another name, so later code asks it for rawPath() instead of building the name again.
  const std::string wanted = *audioPath + "." + source.kind + ".raw";
  source.keepAudio(wanted);
  if (source.rawPath() && *source.rawPath() != wanted)
    IO::log("meeting " + id + ": " + wanted + " already exists (left by an earlier meeting?); " + source.kind +
            " audio goes to " + *source.rawPath());
}

void MeetingSession::wire(const std::shared_ptr<MeetingSource>& source, const std::string& locale_,
                          const std::vector<std::string>& contextualStrings_) {
  // Without a speech engine the source gets no transcriber, so neither handler below is set up for
  // it.
  if (!services_.speechAnalyzer()) return;
  auto transcriber =
      std::make_unique<SegmentTranscriber>(*services_.speechEngine, *services_.loop, locale_, contextualStrings_,
                                           services_.serverText);
  // The source owns the transcriber, which holds these handlers. A shared pointer in them would
  // form a cycle, and neither object would be freed.
  std::weak_ptr<MeetingSource> weak = source;
  const std::shared_ptr<AcousticMonitor> mon = monitor;
  const std::string meetingId = id;

  // Copied once, so the flag must be set before the source is prepared; a later change does not
  // reach the handlers.
  const bool simulatedAtWiring = simulated;
  const TimePoint started = startedAt;
  MainLoop* loop = services_.loop;
  // The pointer is shared, not the value, so a length stored in that object after wiring still
  // bounds the final results that arrive later.
  const std::shared_ptr<const std::optional<int64_t>> lengthMs = lengthMs_;
  transcriber->setOnFinal([weak, mon, meetingId, simulatedAtWiring, started, loop, lengthMs](
                              const std::string& text, double start, double end) {
    auto src = weak.lock();
    if (!src) return;
    // Each end is placed by the time line its audio was pushed on, then kept within the
    // meeting: 0 <= startMs <= endMs <= its length.
    const int64_t length = lengthMs->value_or(simulatedAtWiring ? truncatedMs(src->offset() + src->seconds())
                                                                : truncatedMs(toSeconds(loop->now() - started)));
    // With a length of 10000, a segment from -50 to 10200 becomes 0 to 10000, and one from 10100
    // to 10200 becomes 10000 to 10000. The max calls keep the upper bound from falling below the
    // lower one, which std::clamp requires.
    const int64_t startMs = std::clamp<int64_t>(truncatedMs(src->meetingTime(start)), 0, std::max<int64_t>(length, 0));
    const int64_t endMs = std::clamp<int64_t>(truncatedMs(src->meetingTime(end)), startMs, std::max(length, startMs));
    IO::emit("meetingSegment", {{"meetingId", meetingId},
                                {"speaker", src->speaker},
                                {"source", src->kind},
                                {"startMs", startMs},
                                {"endMs", endMs},
                                {"text", text},
                                {"audio", mon->analyze(startMs, endMs)}});
  });

  transcriber->setOnVolatile([weak, mon, meetingId, simulatedAtWiring, started, loop](const std::string& text) {
    auto src = weak.lock();
    // The source remembers the last partial sent, so a repeated text causes no second event.
    if (!src || text == src->partial) return;
    src->partial = text;
    const double wall = simulatedAtWiring ? src->offset() + src->seconds() : toSeconds(loop->now() - started);
    // Only the microphone can pick up the call as echo, and an empty text leaves nothing to judge,
    // so the monitor's window is not computed in other cases.
    const bool echoLikely = src->kind == "mic" && !text.empty() && mon->isLiveMicEchoLikely(wall);
    IO::emit("meetingPartial", {{"meetingId", meetingId},
                                {"speaker", src->speaker},
                                {"source", src->kind},
                                {"text", text},
                                {"echoLikely", echoLikely}});
  });
  source->transcriber = std::move(transcriber);
}

std::shared_ptr<MeetingSource> MeetingSession::source(const std::string& kind) const {
  for (const auto& s : sources) {
    if (s->kind == kind) return s;
  }
  return nullptr;
}

// Undoes prepare for a source whose capture did not start. Transcription is cancelled and the raw
// file closed before the file is deleted.
void MeetingSession::discard(const std::shared_ptr<MeetingSource>& source) {
  source->cancel();
  source->closeAudio();
  if (source->rawPath()) ::unlink(source->rawPath()->c_str());
}

std::optional<PlatformError> MeetingSession::startMic(const std::optional<std::string>& micPreference) {
  auto source = makeSource("mic", "You");
  prepare(source);
  if (auto error = startMicCapture(source, micPreference)) {
    discard(source);
    return error;
  }
  // The source joins the list only once its capture has started, because captureEnded compares the
  // number of lost captures with the size of this list.
  sources.push_back(source);
  return std::nullopt;
}

std::optional<PlatformError> MeetingSession::startMicCapture(const std::shared_ptr<MeetingSource>& source,
                                                             const std::optional<std::string>& micPreference) {
  platform::AudioEngine* engine = services_.audioEngine;
  if (!engine) return MeetingErrors::noMicrophone();
  std::optional<InputDevice> device;
  if (services_.resolveMic) device = services_.resolveMic(micPreference);
  // Both device hooks are optional. Without this one, a missing microphone shows up only when the
  // input format is read below.
  if (services_.hasInputDevices && !services_.hasInputDevices()) return MeetingErrors::noMicrophone();

  std::weak_ptr<MeetingSource> weak = source;
  const TimePoint meetingStart = startedAt;
  auto ended = captureEndedHandler("mic");
  auto request = [&](const std::string& uid) {
    platform::CaptureRequest r;
    r.deviceUid = uid;
    r.framesPerBuffer = 2048;
    // The weak pointer lets a buffer that arrives after the source is gone be dropped.
    r.onBuffer = [weak, meetingStart](const platform::AudioBuffer& buffer) {
      if (auto s = weak.lock()) s->push(buffer, meetingStart);
    };
    // A microphone that goes away only ends its own source; the meeting ends when every
    // capture has (the audio server went away).
    r.onFailure = [ended](const PlatformError&) { ended(); };
    return r;
  };

  // An empty uid stands for the default input. A chosen device whose format cannot be read is
  // logged and replaced by that default, so the meeting can still start.
  std::string uid = device ? device->uid : "";
  if (device) {
    auto format = engine->inputFormat(uid);
    if (!format) {
      IO::log("meeting: could not select input device " + device->name + ": " + std::to_string(format.error().code));
      uid.clear();
    }
  }
  auto format = engine->inputFormat(uid);
  // Written as a negated comparison so that a NaN sample rate is refused too.
  if (!format || !(format.value().sampleRate > 0) || format.value().channels <= 0) {
    return MeetingErrors::noMicrophoneInput();
  }
  auto stream = engine->startCapture(request(uid));
  if (!stream) {
    // The platform's own error is preferred, and the general one is used only when it has no text.
    const PlatformError& e = stream.error();
    if (e.description.empty()) return MeetingErrors::micNotStarted();
    return e;
  }
  engine_ = std::move(stream.value());
  return std::nullopt;
}

// Gives a handler that a capture may call from its own thread. It only posts to the main loop, and
// the session pointer is used there after `alive` still locks. That check holds as long as the
// session is destroyed on the loop's thread.
std::function<void()> MeetingSession::captureEndedHandler(const std::string& kind) {
  MainLoop* loop = services_.loop;
  std::weak_ptr<bool> alive = alive_;
  MeetingSession* self = this;
  return [loop, alive, self, kind] {
    loop->post([alive, self, kind] {
      if (alive.lock()) self->captureEnded(kind);
    });
  };
}

std::optional<PlatformError> MeetingSession::startSystem() {
  if (!services_.systemAudio || !services_.systemAudio->tapSupported()) return MeetingErrors::noSystemAudio();
  auto source = makeSource("system", "Others");
  prepare(source);
  auto tap = services_.systemAudio->makeTap();
  std::optional<PlatformError> error;
  // The tap can be missing even where taps are supported; the caller then gets the same error as
  // on an unsupported system.
  if (!tap) {
    error = MeetingErrors::noSystemAudio();
  } else {
    std::weak_ptr<MeetingSource> weak = source;
    const TimePoint meetingStart = startedAt;
    auto ended = captureEndedHandler("system");
    error = tap->start(
        [weak, meetingStart](const platform::AudioBuffer& buffer) {
          if (auto s = weak.lock()) s->push(buffer, meetingStart);
        },
        [ended](const PlatformError&) { ended(); });
  }
  if (error) {
    discard(source);
    return error;
  }
  tap_ = std::move(tap);
  sources.push_back(source);
  return std::nullopt;
}

// The order matters: timers are cancelled first so that none fires into a stopped session, and
// captures stop before the sources close their files, so that buffers are not pushed after the
// close. The destructor calls this again, when the engine and the tap may already be gone.
void MeetingSession::stopCapture() {
  for (auto& t : timers) t.cancel();
  for (auto& t : limitTimers) t.cancel();
  timers.clear();
  limitTimers.clear();
  if (engine_) {
    engine_->stop();
    engine_.reset();
  }
  if (tap_) {
    tap_->stop();
    tap_.reset();
  }
  for (const auto& s : sources) {
    s->closeAudio();
    if (const int error = s->rawWriteError(); error != 0 && !rawErrorsLogged_) {
      IO::log("meeting " + id + ": " + s->rawPath().value_or("") + " misses audio: " + std::strerror(error));
    }
  }
  // Set after the loop, so the first stop reports each source that missed audio and a later stop
  // does not repeat it.
  rawErrorsLogged_ = true;
}

// Expects the raw files to be closed, so it belongs after stopCapture. No path comes back both
// when the mix failed and when no track had audio; only the failure is logged, with the files that
// still hold the recording.
std::optional<std::string> MeetingSession::mixAudio(const std::string& path) const {
  std::vector<RawTrack> tracks;
  for (const auto& s : sources) {
    if (s->rawPath()) tracks.push_back({*s->rawPath(), s->offset()});
  }
  MixResult mixed = mixRawTracks(tracks, path);
  if (mixed.failure) {
    std::string kept;
    for (const auto& raw : mixed.keptRawPaths) kept += (kept.empty() ? "" : ", ") + raw;
    IO::log("meeting " + id + ": the mixed audio was not written (" + *mixed.failure +
            "); the recorded audio stays in " + kept + " (16 kHz mono 16-bit raw)");
  }
  return mixed.path;
}

std::vector<std::string> MeetingSession::rawPaths() const {
  std::vector<std::string> paths;
  for (const auto& s : sources) {
    // The mix deletes raw files but the sources keep their paths, so the disk is asked which ones
    // remain.
    if (s->rawPath() && ::access(s->rawPath()->c_str(), F_OK) == 0) paths.push_back(*s->rawPath());
  }
  return paths;
}

// Counts each kind once and ignores captures that end because the meeting is stopping. With a
// microphone and system audio, the first loss is only logged and the second calls onCapturesLost.
void MeetingSession::captureEnded(const std::string& kind) {
  if (stopping || lostCaptures_.count(kind)) return;
  bool known = false;
  for (const auto& s : sources) known = known || s->kind == kind;
  // A capture can report failure although its source never joined the list, for example when its
  // start failed; counting it would end the meeting too early.
  if (!known) return;
  lostCaptures_.insert(kind);
  IO::log("meeting " + id + ": the " + kind + " capture ended");
  if (lostCaptures_.size() >= sources.size() && onCapturesLost) onCapturesLost();
}

}  // namespace orlin
