// "simulateMeeting": a whole meeting fed from two audio files (the microphone and the call)
// instead of the capture paths, either as fast as possible or paced in real time.
#include "meetings/meetings.h"

#include "host/io.h"
#include "host/recording_id.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace orlin {

namespace {

// Ties a source kind and the speaker label of its segments to the message field that holds its
// file path. The field name also prefixes the error reply when that file cannot be opened.
struct SimulatedInput {
  const char* kind;
  const char* speaker;
  const char* field;
};
// The order here is the order of the sources in the events and replies. Either path may be
// missing; with both missing the request fails with "no files".
constexpr SimulatedInput kInputs[] = {{"mic", "You", "micPath"}, {"system", "Others", "systemPath"}};

// A source with the reader that feeds it. `path` is kept so that real-time feeding can reopen a
// file at its end, and `active` serves the fast loop, where an ended file is not started again.
struct FedFile {
  std::shared_ptr<MeetingSource> source;
  std::unique_ptr<platform::AudioFileReader> file;
  std::string path;
  std::vector<float> samples;
  bool active = true;
};

// Reads up to `frames` frames and pushes them into the source; the frames read (0 at the end
// or on a read error).
size_t feedOnce(FedFile& f, size_t frames, TimePoint meetingStart) {
  auto got = f.file->read(f.samples, frames);
  if (!got || got.value() == 0) return 0;
  // The buffer borrows `f.samples`, so it is valid until the next read into that vector.
  platform::AudioBuffer buffer;
  buffer.format = f.file->format();
  buffer.type = platform::SampleType::Float32;
  buffer.data = f.samples.data();
  buffer.frames = got.value();
  f.source->push(buffer, meetingStart);
  return got.value();
}

}  // namespace

void Meetings::simulate(const Json& message, const std::optional<Json>& rid) {
  if (session) {
    IO::reply(rid, {{"ok", false}, {"error", "A meeting is already being recorded."}});
    return;
  }
  if (!services_.speechAnalyzer()) {
    IO::reply(rid, {{"ok", false}, {"error", "Meeting notes need macOS 26 or later."}});
    return;
  }
  const std::string id = msg::str(message, "id").value_or(newRecordingId());
  auto s = std::make_shared<MeetingSession>(id, services_);
  s->simulated = true;
  s->maxSec = std::clamp(msg::num(message, "maxSec").value_or(3600), -std::numeric_limits<double>::max(),
                         std::numeric_limits<double>::max());
  s->locale = msg::str(message, "locale").value_or(services_.locale ? services_.locale() : std::string("en-US"));
  s->contextualStrings = msg::strs(message, "contextualStrings");
  // Must run before the sources are made: the loop below looks at `keepAudio` and `audioPath` to
  // decide on raw files.
  Json warnings = takeAudioPath(message, *s);

  auto files = std::make_shared<std::vector<FedFile>>();
  for (const auto& input : kInputs) {
    const auto path = msg::str(message, input.field);
    if (!path) continue;
    Result<std::unique_ptr<platform::AudioFileReader>> opened =
        services_.audioFiles ? services_.audioFiles->open(*path)
                             : Result<std::unique_ptr<platform::AudioFileReader>>(
                                   PlatformError{"file", 0, "Audio files cannot be read here."});
    if (!opened) {
      // If "micPath" opened and "systemPath" did not, the microphone source already has a
      // transcriber and perhaps a raw file, and both are undone here. `session` is not set yet, so
      // the next start is not refused.
      for (auto& f : *files) s->discard(f.source);
      s->sources.clear();
      IO::reply(rid, {{"ok", false}, {"error", std::string(input.field) + ": " + opened.error().description}});
      return;
    }
    auto source = s->makeSource(input.kind, input.speaker);
    // A fixed offset keeps `push` from re-basing the time line by the clock. Fast feeding pushes
    // minutes of audio within moments, which would otherwise look like drift.
    source->fixedOffset = 0.0;
    source->monitor = s->monitor;
    if (s->keepAudio && s->audioPath) s->keepSourceAudio(*source);
    s->wire(source, s->locale, s->contextualStrings);
    s->sources.push_back(source);
    files->push_back({source, std::move(opened.value()), *path, {}, true});
  }
  if (files->empty()) {
    IO::reply(rid, {{"ok", false}, {"error", "no files"}});
    return;
  }

  session = s;
  schedule(s);
  Json kinds = Json::array();
  for (const auto& src : s->sources) kinds.push_back(src->kind);
  // Sent before any audio is fed, so the host knows the meeting before results for it can arrive.
  IO::emit("meetingStarted", {{"meetingId", id}, {"sources", kinds}, {"warnings", warnings}});
  IO::reply(rid, {{"ok", true}, {"meetingId", id}, {"sources", kinds}});

  const bool autoStop = msg::boolean(message, "autoStop", true);
  std::weak_ptr<int> life = life_;
  auto stopIfStillCurrent = [this, life, s] {
    // By the time this runs, the meeting may have been stopped and another begun; comparing with
    // `s` keeps that one running.
    if (life.lock() && session == s) stop("test");
  };

  if (msg::boolean(message, "realtime", false)) {
    const double durationSec = msg::num(message, "durationSec").value_or(60);
    platform::AudioFiles* audioFiles = services_.audioFiles;
    MainLoop* mainLoop = &loop();
    runInBackground([s, files, durationSec, autoStop, audioFiles, mainLoop, stopIfStillCurrent] {
      const auto t0 = std::chrono::steady_clock::now();
      double fed = 0;
      while (!s->stopping && fed < durationSec) {
        for (auto& f : *files) {
          const double rate = f.file->format().sampleRate;
          // A tenth of a second of audio: 4800 frames at 48000 Hz. A format without a usable rate
          // gives 0 and the file is skipped.
          const size_t chunk = rate > 0 ? static_cast<size_t>(rate / 10) : 0;
          if (chunk == 0) continue;
          // A short file loops: start it again at its end.
          if (f.file->position() >= f.file->lengthFrames()) {
            auto again = audioFiles->open(f.path);
            if (again) f.file = std::move(again.value());
          }
          feedOnce(f, chunk, s->startedAt);
        }
        fed += 0.1;
        // The pause is measured from the common start, so time spent reading does not add up. With
        // 0.3 s fed after 0.25 s, the thread sleeps 0.05 s; when it is late, it goes on without a
        // pause.
        const double ahead = fed - std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (ahead > 0) std::this_thread::sleep_for(std::chrono::duration<double>(ahead));
      }
      // `stop` belongs to the main thread, so the worker posts it there. A meeting already
      // stopping needs no second stop.
      if (!s->stopping && autoStop) mainLoop->post(stopIfStillCurrent);
    });
    return;
  }

  // Fast: on the main thread, the files in alternating 4096-frame reads until all have ended.
  bool anyActive = true;
  // Short alternating reads keep both sources advancing together instead of feeding one whole file
  // first. An ended or unreadable file drops out while the other continues.
  while (anyActive) {
    anyActive = false;
    for (auto& f : *files) {
      if (!f.active) continue;
      if (f.file->position() >= f.file->lengthFrames() || feedOnce(f, 4096, s->startedAt) == 0) {
        f.active = false;
        continue;
      }
      anyActive = true;
    }
  }
  if (autoStop) loop().after(seconds(0.3), stopIfStillCurrent);
}

}  // namespace orlin
