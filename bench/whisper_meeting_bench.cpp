// A ten-minute meeting on Whisper through the built helper: base with two threads, a private
// PulseAudio server, a conversation (bench/meeting_conversation.h) spoken into the virtual
// microphone and played to the speakers as the call audio, both at once, with the meeting's
// audio kept. For each source ("mic", "system"):
//   - the lag of each "meetingSegment": from the segment's end on the meeting clock ("endMs",
//     made wall time by the meeting's start) to the event's arrival; median, p95 and largest,
//     and how many segments took longer than 10 s;
//   - the word error rate of its segments against what was said on that side.
// And the helper's processor use over the meeting, in cores; "meetingStop" to "meetingStopped";
// the mixed file's length against the meeting's.
// The meeting stops 15 s after the conversation ends, so a segment's text may take that long
// and still come while the meeting goes on. ORLIN_BENCH_RUNS=N (any N) makes it a conversation
// of 20 to 30 s. ORLIN_BENCH_MEETING_LOG=path writes every turn and segment there, one a line,
// with their times in meeting seconds, and the helper's log to path.helper.log, for a closer look.
#include "bench/bench_runs.h"
#include "bench/meeting_conversation.h"
#include "bench/through_the_helper.h"
#include "tests/speech/speech_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/whisper/english_normalizer.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

namespace orlin::testing {
namespace {

using bench::wallSeconds;

constexpr double kLagTargetSec = 10;
constexpr double kAfterTheTalkSec = 15;

struct Segment {
  std::string source;
  int64_t startMs = 0, endMs = 0;
  std::string text;
  double arrivedAt = 0;  // wall seconds
  bool afterStop = false;
};

// Reads events until `done` says so or `seconds` pass; keeps every segment and drains the
// helper's log so that it never blocks on it.
struct MeetingEvents {
  HelperProcess& helper;
  std::vector<Segment> segments;
  bool stopping = false;
  std::optional<Json> readUntil(const std::function<bool(const Json&)>& done, double seconds) {
    const double end = wallSeconds() + seconds;
    double drained = wallSeconds();
    for (double now = wallSeconds(); now < end; now = wallSeconds()) {
      auto e = helper.next(std::min(0.5, end - now));
      if (now - drained > 5) {
        helper.stderrText();
        drained = now;
      }
      if (!e || !e->is_object()) continue;
      if (e->value("event", "") == "meetingSegment")
        segments.push_back({(*e)["source"], (*e)["startMs"], (*e)["endMs"], (*e)["text"], wallSeconds(), stopping});
      if (done(*e)) return e;
    }
    return std::nullopt;
  }
  std::optional<Json> reply(const std::string& rid, double seconds) {
    return readUntil([&](const Json& e) { return e.value("event", "") == "reply" && e.value("id", Json()) == rid; },
                     seconds);
  }
};

// Turns with their place on the meeting clock guessed from the playback's start; segments with
// their lag.
void writeLog(const std::string& path, const bench::Conversation& talk, const std::vector<Segment>& segments,
              double meetingStart, double playedAt) {
  std::ofstream out(path);
  for (const auto& t : talk.turns)
    out << Json{{"turn", t.mic ? "mic" : "system"}, {"start", playedAt - meetingStart + t.startSec},
                {"end", playedAt - meetingStart + t.endSec}, {"text", t.text}}.dump() << "\n";
  for (const auto& s : segments)
    out << Json{{"segment", s.source}, {"start", s.startMs / 1000.0}, {"end", s.endMs / 1000.0},
                {"arrived", s.arrivedAt - meetingStart}, {"lag", s.arrivedAt - meetingStart - s.endMs / 1000.0},
                {"afterStop", s.afterStop}, {"text", s.text}}.dump() << "\n";
}

void BM_WhisperMeetingThroughTheHelper(benchmark::State& state) {
  const double talkSeconds = bench::quickRuns() ? 25 : 600;
  const bench::Conversation talk = bench::makeConversation(talkSeconds);
  if (talk.turns.empty()) {
    state.SkipWithError("the natural-voice recordings could not be had");
    return;
  }
  TempDir dir;
  const std::string micWav = dir.path() + "/mic.wav", callWav = dir.path() + "/call.wav";
  const std::string mixed = dir.path() + "/meeting.wav";
  if (!writeWav(micWav, talk.mic) || !writeWav(callWav, talk.call)) {
    state.SkipWithError("the conversation could not be written");
    return;
  }
  PulseServer pulse;
  std::string error;
  auto started = bench::startHelperOnWhisper(pulse, "openai/whisper-base", 2, &error);
  if (!started) {
    state.SkipWithError(error.c_str());
    return;
  }
  HelperProcess& helper = *started;
  MeetingEvents events{helper};

  double cores = 0, meetingSeconds = 0, stopMs = 0, mixedSeconds = -1;
  double meetingStart = 0, playedAt = 0;
  for (auto _ : state) {
    helper.send({{"cmd", "meetingStart"}, {"rid", "start"}, {"id", "bench"}, {"saveAudio", true}, {"audioPath", mixed},
                 {"stopWhenCallEnds", false}});
    auto reply = events.reply("start", 30);
    if (!reply || (*reply)["ok"] != true || (*reply)["sources"] != Json({"mic", "system"})) {
      state.SkipWithError("the meeting did not start with both sources");
      return;
    }
    // The meeting's clock in wall time: the status says how long it has run as it answers.
    helper.send({{"cmd", "meetingStatus"}, {"rid", "status"}});
    auto status = events.reply("status", 10);
    if (!status) {
      state.SkipWithError("no meeting status");
      return;
    }
    meetingStart = (*status)["t"].get<double>() - (*status)["elapsedMs"].get<double>() / 1000.0;
    const double cpuBefore = bench::cpuSeconds(helper.pid());
    playedAt = wallSeconds();
    ChildProcess mine = pulse.startPlayingIntoMicrophone(micWav);
    ChildProcess theirs = pulse.startPlayingToSpeakers(callWav);
    events.readUntil([](const Json&) { return false; }, talk.seconds() + kAfterTheTalkSec);
    mine.wait(10);
    theirs.wait(10);
    cores = (bench::cpuSeconds(helper.pid()) - cpuBefore) / (wallSeconds() - playedAt);
    const double stopAt = wallSeconds();
    events.stopping = true;
    helper.send({{"cmd", "meetingStop"}, {"rid", "stop"}});
    auto stopped = events.readUntil([](const Json& e) { return e.value("event", "") == "meetingStopped"; }, 90);
    if (!stopped) {
      state.SkipWithError("the meeting did not stop");
      return;
    }
    stopMs = 1000 * (wallSeconds() - stopAt);
    meetingSeconds = (*stopped)["durationMs"].get<double>() / 1000.0;
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(mixed, ec);
    if ((*stopped).value("audioPath", "") == mixed && !ec && bytes > 44) mixedSeconds = double(bytes - 44) / 32000.0;
  }

  if (const char* path = std::getenv("ORLIN_BENCH_MEETING_LOG"); path && *path) {
    writeLog(path, talk, events.segments, meetingStart, playedAt);
    std::ofstream(std::string(path) + ".helper.log") << helper.stderrText();
  }
  for (const std::string source : {"mic", "system"}) {
    std::vector<double> lags;
    std::vector<const Segment*> said;
    double late = 0, afterStop = 0;
    for (const auto& s : events.segments) {
      if (s.source != source) continue;
      const double lag = s.arrivedAt - (meetingStart + double(s.endMs) / 1000.0);
      lags.push_back(lag);
      said.push_back(&s);
      if (lag > kLagTargetSec) ++late;
      if (s.afterStop) ++afterStop;
    }
    std::stable_sort(said.begin(), said.end(), [](const Segment* a, const Segment* b) { return a->startMs < b->startMs; });
    std::string heard;
    for (const auto* s : said) heard += s->text + " ";
    const WordErrors errors = englishWordErrors(talk.textOf(source == "mic"), heard);
    state.counters[source + "_segments"] = double(lags.size());
    state.counters[source + "_lag_median_s"] = bench::median(lags);
    state.counters[source + "_lag_p95_s"] = bench::quantile(lags, 0.95);
    state.counters[source + "_lag_max_s"] = bench::largest(lags);
    state.counters[source + "_over_10s"] = late;
    state.counters[source + "_after_stop"] = afterStop;
    state.counters[source + "_wer_percent"] = 100.0 * errors.rate();
  }
  state.counters["talk_s"] = talk.seconds();
  state.counters["turns"] = double(talk.turns.size());
  state.counters["meeting_s"] = meetingSeconds;
  state.counters["helper_cores"] = cores;
  state.counters["stop_to_stopped_ms"] = stopMs;
  state.counters["mixed_s"] = mixedSeconds;
  if (mixedSeconds < 0 || std::abs(mixedSeconds - meetingSeconds) > 1.0)
    state.SkipWithError("the meeting's audio was not mixed into a file of its length");
}
BENCHMARK(BM_WhisperMeetingThroughTheHelper)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orlin::testing
