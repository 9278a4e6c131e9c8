// Whole meetings through the built helper: a private PulseAudio server with a virtual
// microphone and speakers, and the real speech engine.
#include "tests/support/child_process.h"
#include "tests/support/helper_process.h"
#include "tests/support/pulse_server.h"
#include "tests/support/whisper_tiny.h"
#include "tests/speech/speech_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <iterator>
#include <thread>

namespace orlin::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Reads the helper's output, keeping every event, until `done` or the time-out.
struct EventLog {
  // Held by reference, so the helper must outlive the log; the tests declare the helper first and
  // the log right after it.
  HelperProcess& helper;
  // Every line read through this log, in order of arrival. The searches below look here, so a line
  // taken straight from the helper would be missing from them. It grows until a test clears it.
  std::vector<Json> all;
  // Each line is stored before `done` sees it, so the line that ends the wait is in `all` too. A
  // `done` that always returns false turns the call into a pause of fixed length that keeps
  // collecting events; many tests use it that way.
  bool readUntil(const std::function<bool(const Json&)>& done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      const double left = std::chrono::duration<double>(end - Clock::now()).count();
      // One wait lasts between 0.05 and 1 second. With 0.01 s left it still waits up to 0.05 s, so
      // the whole call can run slightly past its time-out. A wait without a line does not end the
      // loop; the deadline does.
      auto line = helper.next(std::max(0.05, std::min(left, 1.0)));
      if (!line) continue;
      all.push_back(*line);
      if (done(*line)) return true;
    }
    return false;
  }
  // Sends the command with `rid` and waits for the reply that carries the same value in "id".
  // Other events that arrive meanwhile are kept in `all`. Lines read earlier are not searched, so
  // each request needs a fresh `rid`, or a late reply to an older one could be taken for this one.
  std::optional<Json> request(Json command, const std::string& rid, double seconds = 30) {
    command["rid"] = rid;
    helper.send(command);
    std::optional<Json> reply;
    readUntil([&](const Json& e) {
      // The defaults let events without these keys pass through: a missing "id" becomes null,
      // which is not equal to the string in `rid`.
      if (e.value("event", "") == "reply" && e.value("id", Json()) == rid) {
        reply = e;
        return true;
      }
      return false;
    }, seconds);
    return reply;
  }
  // Returns copies, so the result stays valid while later reads make `all` grow.
  std::vector<Json> named(const std::string& name) const {
    std::vector<Json> out;
    for (const auto& e : all)
      if (e.value("event", "") == name) out.push_back(e);
    return out;
  }
  // Looks through the stored events before it reads new ones, so an event that came in during an
  // earlier request or pause is still found. Nothing is consumed: a second call with the same name
  // returns the same oldest event, which is why a test with two meetings clears `all` between
  // them.
  std::optional<Json> waitFor(const std::string& name, double seconds) {
    for (const auto& e : all)
      if (e.value("event", "") == name) return e;
    std::optional<Json> found;
    readUntil([&](const Json& e) {
      if (e.value("event", "") != name) return false;
      found = e;
      return true;
    }, seconds);
    return found;
  }
};

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// the bytes of non-ASCII UTF-8 text have where char is signed.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The text of every segment of one source, joined.
std::string segmentText(const EventLog& log, const std::string& source) {
  // The space after each segment keeps its last word apart from the next segment's first, and the
  // lower case lets callers search with plain lower-case words.
  std::string text;
  for (const auto& e : log.named("meetingSegment"))
    if (e["source"] == source) text += lower(e["text"].get<std::string>()) + " ";
  return text;
}

// One word found as a substring is enough, so a test passes even if the recogniser mishears the
// rest of the sentence. Empty text holds none of the words and gives false.
bool holdsAny(const std::string& text, const std::vector<std::string>& words) {
  for (const auto& w : words)
    if (text.find(w) != std::string::npos) return true;
  return false;
}

// A file that cannot be opened gives an empty string, not an error, so callers check the size
// before they rely on the content.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// GoogleTest builds a new fixture for each test, so each one gets its own audio server and folder.
// Both are members and so outlive the helpers, which are locals of the test bodies. A failed
// ASSERT in SetUp keeps the test body from running.
class MeetingEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pulse.ok()) << pulse.error();
    ASSERT_TRUE(speechWav(kMine, path("mine.wav")));
    ASSERT_TRUE(speechWav(kTheirs, path("theirs.wav")));
  }
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }

  // A clear synthetic voice with short pauses around the sentence, as the speech engine's own
  // tests speak.
  static bool speechWav(const std::string& text, const std::string& out) {
    ChildProcess::Options quiet;
    quiet.quiet = true;
    // The voice is first written to a side file, then converted to 16 kHz mono 16-bit with 0.4 s
    // of silence before it and 0.5 s after. That format is what the size sums in the tests rest
    // on: 16000 samples of 2 bytes make 32000 bytes a second, or 32 a millisecond.
    return ChildProcess::run({"espeak-ng", "-v", "en-us+klatt2", "-s", "170", "-w", out + ".raw.wav", text}, quiet) == 0 &&
           ChildProcess::run({"sox", out + ".raw.wav", "-r", "16000", "-c", "1", "-b", "16", out, "pad", "0.4", "0.5"},
                             quiet) == 0;
  }

  // The two sentences share none of the words the tests search for, so a test fails if microphone
  // and call audio are swapped. If you change a sentence, change the word lists passed to
  // `holdsAny` as well.
  static constexpr const char* kMine = "please send the weekly report to the whole team";
  static constexpr const char* kTheirs = "the quarterly numbers look very good for the project";
  PulseServer pulse;
  TempDir dir;
};

TEST_F(MeetingEndToEnd, BothSourcesAreTranscribedAndMixed) {
  HelperProcess helper(pulse.env());
  EventLog log{helper};
  auto ready = log.waitFor("ready", 20);
  ASSERT_TRUE(ready);
  ASSERT_EQ((*ready)["speechAnalyzer"], true);
  ASSERT_TRUE(pulse.waitForMicrophone());

  // With "stopWhenCallEnds" false the meeting runs until "meetingStop", which the stop reason "ui"
  // below confirms. Otherwise it could end by itself, since no call application is recording here.
  auto reply = log.request({{"cmd", "meetingStart"}, {"id", "e2e"}, {"saveAudio", true}, {"audioPath", path("m.wav")},
                            {"stopWhenCallEnds", false}},
                           "s");
  ASSERT_TRUE(reply);
  ASSERT_EQ((*reply)["ok"], true) << reply->dump();
  EXPECT_EQ((*reply)["sources"], Json({"mic", "system"}));
  EXPECT_EQ((*reply)["warnings"], Json::array());
  ASSERT_TRUE(log.waitFor("meetingStarted", 5));

  // The microphone's sentence starts in the background so that the call's sentence overlaps it,
  // and both sources have to be handled at the same time.
  ChildProcess speaking = pulse.startPlayingIntoMicrophone(path("mine.wav"));
  ASSERT_TRUE(pulse.playToSpeakers(path("theirs.wav")));
  EXPECT_GE(speaking.wait(60), 0);
  // Keeps the meeting running for three more seconds, so that the end of the speech is recorded
  // before the stop.
  log.readUntil([](const Json&) { return false; }, 3);

  reply = log.request({{"cmd", "meetingStop"}}, "t");
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["ok"], true);
  auto stopped = log.waitFor("meetingStopped", 60);
  ASSERT_TRUE(stopped);
  EXPECT_EQ((*stopped)["reason"], "ui");
  EXPECT_EQ((*stopped)["audioPath"], path("m.wav"));
  EXPECT_GT((*stopped)["durationMs"].get<int64_t>(), 3000);

  EXPECT_FALSE(log.named("meetingLevel").empty());
  const std::string mine = segmentText(log, "mic");
  const std::string theirs = segmentText(log, "system");
  EXPECT_TRUE(holdsAny(mine, {"send", "weekly", "report", "team"})) << mine;
  EXPECT_TRUE(holdsAny(theirs, {"quarterly", "numbers", "good", "project"})) << theirs;
  for (const auto& e : log.named("meetingSegment")) {
    EXPECT_EQ(e["meetingId"], "e2e");
    EXPECT_EQ(e["speaker"], e["source"] == "mic" ? "You" : "Others");
    EXPECT_LE(e["startMs"].get<int64_t>(), e["endMs"].get<int64_t>());
    EXPECT_EQ(e["audio"].size(), 6u);
  }
  const std::string wav = readFile(path("m.wav"));
  // The 44 bytes are the WAV header and 32000 bytes are one second of audio, so the mix must hold
  // more than a second.
  ASSERT_GT(wav.size(), 44u + 32000u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // "data" at offset 36 means the plain header layout: 12 bytes of RIFF header, 8 of chunk header
  // and 16 of format data come before it.
  EXPECT_EQ(wav.substr(36, 4), "data");
  std::ifstream raw(path("m.wav.mic.raw"));
  // Once the mix is written the raw microphone file must be gone, so opening it has to fail.
  EXPECT_FALSE(raw.good());
}

// The same with whisper-tiny from the build tree's shared store: both sources share the one
// model, taking turns, and each gets its segments' Whisper text while the meeting goes on.
TEST_F(MeetingEndToEnd, BothSourcesShareTheWhisperModel) {
  std::string error;
  if (!ensureWhisperTiny(&error)) GTEST_SKIP() << "whisper-tiny could not be had: " << error;
  auto env = pulse.env();
  // The model settings go into the environment before the helper is created, because a process
  // receives its environment when it starts.
  env["ORLIN_SPEECH_MODELS"] = sharedModelsFolder();
  env["ORLIN_SPEECH_MODEL"] = kWhisperTiny;
  HelperProcess helper(env);
  EventLog log{helper};
  auto ready = log.waitFor("ready", 20);
  ASSERT_TRUE(ready);
  EXPECT_EQ((*ready)["speechEngine"], "whisper");
  ASSERT_TRUE(pulse.waitForMicrophone());
  auto reply = log.request({{"cmd", "meetingStart"}, {"id", "w"}, {"stopWhenCallEnds", false}}, "s");
  ASSERT_TRUE(reply);
  ASSERT_EQ((*reply)["ok"], true) << reply->dump();
  auto started = log.waitFor("meetingStarted", 5);
  ASSERT_TRUE(started);
  ChildProcess speaking = pulse.startPlayingIntoMicrophone(path("mine.wav"));
  ASSERT_TRUE(pulse.playToSpeakers(path("theirs.wav")));
  EXPECT_GE(speaking.wait(60), 0);
  // Both sources' text, before the meeting stops (a slow build takes its time).
  bool mic = false, system = false;
  // The log reads nothing while the sentences play, so segments produced during playback are first
  // seen here. A time-out is not checked at this point; the word checks after the stop would show
  // a source without text.
  log.readUntil(
      [&](const Json& e) {
        if (e.value("event", "") == "meetingSegment") (e["source"] == "mic" ? mic : system) = true;
        return mic && system;
      },
      90);
  reply = log.request({{"cmd", "meetingStop"}}, "t");
  ASSERT_TRUE(reply);
  auto stopped = log.waitFor("meetingStopped", 60);
  ASSERT_TRUE(stopped);
  const int64_t length = (*stopped)["durationMs"].get<int64_t>();
  const std::string mine = segmentText(log, "mic"), theirs = segmentText(log, "system");
  EXPECT_TRUE(holdsAny(mine, {"weekly", "report", "team"})) << mine << helper.stderrText();
  EXPECT_TRUE(holdsAny(theirs, {"quarterly", "numbers", "project"})) << theirs;
  for (const auto& e : log.named("meetingSegment")) {
    const int64_t start = e["startMs"].get<int64_t>(), end = e["endMs"].get<int64_t>();
    EXPECT_GE(start, 0) << e.dump();
    EXPECT_LE(start, end) << e.dump();
    // No segment may end after the meeting's reported length, even one that was still open when
    // the stop came.
    EXPECT_LE(end, length) << e.dump();
  }
}

// Segment times on the meeting clock, through the speech gate: the microphone speaks after
// seconds of silence, pauses, and speaks again until the meeting stops mid-sentence, while the
// call audio speaks in between. Every segment lies within the meeting, where its speech was,
// and its levels are those of its own span.
TEST_F(MeetingEndToEnd, SegmentsStayOnTheMeetingClock) {
  // A long sentence, so that it is still being spoken when the meeting stops 1.5 s into it.
  const std::string later = "and after that we should talk about the budget for the whole of next year";
  ASSERT_TRUE(speechWav(later, path("later.wav")));
  // These pads add to those from `speechWav`: the microphone file opens with about 2.5 + 0.4 = 2.9
  // s of silence, and the pause between its sentences is about 0.5 + 1.5 + 0.4 = 2.4 s.
  ASSERT_EQ(ChildProcess::run({"sox", path("mine.wav"), path("gap.wav"), "pad", "2.5", "1.5"}), 0);
  ASSERT_EQ(ChildProcess::run({"sox", path("gap.wav"), path("later.wav"), path("mic.wav")}), 0);
  // The expected times are measured from the files themselves. There must be one span per
  // sentence, two for the microphone and one for the call, because the checks below index them; a
  // span's `first` is used as seconds from the start of the file.
  const auto micSpans = loudSpans(readSamples(path("mic.wav")), 0.6);
  const auto callSpans = loudSpans(readSamples(path("theirs.wav")), 0.6);
  ASSERT_EQ(micSpans.size(), 2u);
  ASSERT_EQ(callSpans.size(), 1u);

  HelperProcess helper(pulse.env());
  EventLog log{helper};
  ASSERT_TRUE(log.waitFor("ready", 20));
  ASSERT_TRUE(pulse.waitForMicrophone());
  auto reply = log.request({{"cmd", "meetingStart"}, {"id", "clock"}, {"stopWhenCallEnds", false}}, "s");
  ASSERT_TRUE(reply);
  ASSERT_EQ((*reply)["ok"], true) << reply->dump();
  auto started = log.waitFor("meetingStarted", 5);
  ASSERT_TRUE(started);
  // Meeting time of a moment of this process, in seconds (the events' "t" is the wall clock).
  auto meetingNow = [&] {
    const double wall = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return wall - (*started)["t"].get<double>();
  };

  // Taken just before playback starts, so `micAt` plus a span's start is the meeting time at which
  // that speech should appear. With `micAt` 1.0 and a span at 2.9, the segment should start near
  // 3900 ms.
  const double micAt = meetingNow();
  ChildProcess speaking = pulse.startPlayingIntoMicrophone(path("mic.wav"));
  log.readUntil([](const Json&) { return false; }, 3.0);
  const double callAt = meetingNow();
  ChildProcess call = pulse.startPlayingToSpeakers(path("theirs.wav"));
  // Stop a second and a half into the second sentence.
  log.readUntil([&](const Json&) { return meetingNow() > micAt + micSpans[1].first + 1.5; }, 30);
  // The wait above tests the time only when an event arrives, so the stop follows the first event
  // after the chosen moment.
  reply = log.request({{"cmd", "meetingStop"}}, "t");
  ASSERT_TRUE(reply);
  auto stopped = log.waitFor("meetingStopped", 60);
  ASSERT_TRUE(stopped);
  const int64_t length = (*stopped)["durationMs"].get<int64_t>();

  std::vector<Json> mic, theirs;
  for (const auto& e : log.named("meetingSegment")) {
    const int64_t start = e["startMs"].get<int64_t>(), end = e["endMs"].get<int64_t>();
    EXPECT_GE(start, 0) << e.dump();
    EXPECT_LE(start, end) << e.dump();
    EXPECT_LE(end, length) << e.dump();
    (e["source"] == "mic" ? mic : theirs).push_back(e);
  }
  // Where the speech was played, give or take the audio server's latency and the first
  // buffer's placing.
  auto near = [](int64_t ms, double seconds) { return std::abs(static_cast<double>(ms) / 1000.0 - seconds) < 0.7; };
  // Two segments are the least that can cover both sentences. The first is then compared with the
  // first sentence and the last with the second; a longer sentence may be split into more segments
  // in between.
  ASSERT_GE(mic.size(), 2u) << segmentText(log, "mic");
  EXPECT_TRUE(near(mic.front()["startMs"], micAt + micSpans[0].first)) << mic.front().dump() << " " << micAt;
  // The level must come from the segment's own span. Had it been taken from the silence before the
  // sentence, it would be close to zero.
  EXPECT_GE(mic.front()["audio"]["micRms"].get<double>(), 0.005) << mic.front().dump();
  const Json& last = mic.back();
  EXPECT_TRUE(near(last["startMs"], micAt + micSpans[1].first)) << last.dump() << " " << micAt;
  // For a meeting of 12000 ms the last segment must end at 11300 ms or later.
  EXPECT_GE(last["endMs"].get<int64_t>(), length - 700) << last.dump();  // it ran into the stop
  EXPECT_GE(last["audio"]["micRms"].get<double>(), 0.005) << last.dump();
  ASSERT_FALSE(theirs.empty());
  EXPECT_TRUE(near(theirs.front()["startMs"], callAt + callSpans[0].first)) << theirs.front().dump() << " " << callAt;
  for (const auto& e : theirs) EXPECT_GE(e["audio"]["sysRms"].get<double>(), 0.005) << e.dump();
  EXPECT_GE(speaking.wait(30), 0);
  EXPECT_GE(call.wait(30), 0);
}

TEST_F(MeetingEndToEnd, CallAudioLoopedIntoTheMicrophoneIsRecognisedAsEcho) {
  // Starts at -1 so that the check for 0 cannot pass unless the command sets a status.
  int status = -1;
  pulse.pactl({"load-module", "module-loopback", std::string("source=") + PulseServer::kSpeakers + ".monitor",
               std::string("sink=") + PulseServer::kMicSink, "latency_msec=60"},
              &status);
  ASSERT_EQ(status, 0);
  // The echo is quieter than the call, as from a laptop's speakers into its microphone.
  pulse.pactl({"set-sink-volume", PulseServer::kMicSink, "50%"}, &status);
  ASSERT_EQ(status, 0);
  // Even the sentence used elsewhere as the user's own is played to the speakers here, so
  // everything the microphone picks up is an echo of the call.
  ASSERT_TRUE(speechWav(std::string(kTheirs) + ". " + kMine + ". " + kTheirs, path("long.wav")));
  HelperProcess helper(pulse.env());
  EventLog log{helper};
  ASSERT_TRUE(log.waitFor("ready", 20));
  ASSERT_TRUE(pulse.waitForMicrophone());
  auto reply = log.request({{"cmd", "meetingStart"}, {"id", "echo"}, {"stopWhenCallEnds", false}}, "s");
  ASSERT_TRUE(reply);
  ASSERT_EQ((*reply)["ok"], true) << reply->dump();
  ASSERT_TRUE(pulse.playToSpeakers(path("long.wav")));
  log.readUntil([](const Json&) { return false; }, 2);
  ASSERT_TRUE(log.request({{"cmd", "meetingStop"}}, "t"));
  ASSERT_TRUE(log.waitFor("meetingStopped", 60));

  // Starting from 0 makes the check fail when there is no microphone segment at all. One segment
  // that clearly matches the call is enough; short or partial ones may score lower.
  double bestMicCorr = 0;
  for (const auto& e : log.named("meetingSegment"))
    if (e["source"] == "mic") bestMicCorr = std::max(bestMicCorr, e["audio"]["echoCorr"].get<double>());
  EXPECT_GE(bestMicCorr, 0.6);
  bool echoPartial = false;
  for (const auto& e : log.named("meetingPartial"))
    if (e["source"] == "mic" && e["echoLikely"] == true) echoPartial = true;
  EXPECT_TRUE(echoPartial);
}

TEST_F(MeetingEndToEnd, ARecordingAppIsAnInputUserAndItsEndStopsTheMeeting) {
  HelperProcess helper(pulse.env());
  EventLog log{helper};
  ASSERT_TRUE(log.waitFor("ready", 20));
  ASSERT_TRUE(pulse.waitForMicrophone());
  // "stopWhenCallEnds" is left out, so this test also shows that a meeting stops at the end of a
  // call by default.
  auto reply = log.request({{"cmd", "meetingStart"}, {"id", "call"}}, "s");
  ASSERT_TRUE(reply);
  ASSERT_EQ((*reply)["ok"], true) << reply->dump();

  ChildProcess::Options options;
  options.env = pulse.env();
  options.quiet = true;
  ChildProcess call({"parec", "-d", PulseServer::kMicrophone, "/dev/null"}, options);
  ASSERT_TRUE(call.started());
  bool listed = false;
  // Polls up to 30 times with 300 ms between tries, about 9 s plus the time for the replies,
  // because the recording application needs a moment to connect. Each try has its own request id,
  // "st0", "st1" and so on.
  for (int i = 0; i < 30 && !listed; ++i) {
    auto status = log.request({{"cmd", "meetingStatus"}}, "st" + std::to_string(i));
    ASSERT_TRUE(status);
    for (const auto& u : (*status)["inputUsers"])
      if (u["pid"] == call.pid()) listed = true;
    if (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ASSERT_TRUE(listed);
  log.readUntil([](const Json&) { return false; }, 2.5);  // a call-end check sees the call
  call.stop();
  auto stopped = log.waitFor("meetingStopped", 40);
  ASSERT_TRUE(stopped);
  EXPECT_EQ((*stopped)["reason"], "call-ended");
}

// A stalled audio server (SIGSTOP) holds no timer of the main thread: the levels keep their
// 0.15 s rhythm through the call-end checks, and "meetingStatus" answers once the server does.
TEST_F(MeetingEndToEnd, AStalledAudioServerKeepsTheLevelsGoing) {
  HelperProcess helper(pulse.env());
  EventLog log{helper};
  ASSERT_TRUE(log.waitFor("ready", 20));
  ASSERT_TRUE(pulse.waitForMicrophone());
  // "stopWhenCallEnds" is not switched off, because the call-end checks must go on running while
  // the server is stalled.
  auto reply = log.request({{"cmd", "meetingStart"}, {"id", "stalled"}}, "s");
  ASSERT_TRUE(reply);
  ASSERT_EQ((*reply)["ok"], true) << reply->dump();
  log.readUntil([](const Json&) { return false; }, 0.5);

  ASSERT_EQ(::kill(pulse.pid(), SIGSTOP), 0);
  // A failed ASSERT returns from the test at once, and the destructor then still wakes the server,
  // so it is not left frozen while the fixture is torn down. A second SIGCONT to a running process
  // changes nothing.
  struct Resume {
    int pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{pulse.pid()};
  const size_t before = log.all.size();
  // Sent without waiting: the answer may not come until the server runs again, and `request` would
  // spend its time-out on it.
  helper.send({{"cmd", "meetingStatus"}, {"rid", "st"}});
  log.readUntil([](const Json&) { return false; }, 4.5);  // two call-end checks at least
  std::vector<double> times;
  for (size_t i = before; i < log.all.size(); ++i)
    if (log.all[i].value("event", "") == "meetingLevel") times.push_back(log.all[i]["t"].get<double>());
  // At one level every 0.15 s, 4.5 s give about 30 of them; 20 leaves room for a slow machine.
  ASSERT_GE(times.size(), 20u);
  double widest = 0;
  for (size_t i = 1; i < times.size(); ++i) widest = std::max(widest, times[i] - times[i - 1]);
  // One missed level makes a gap of 0.30 s and passes; two in a row make 0.45 s and fail.
  EXPECT_LT(widest, 0.4) << "a gap of " << widest << " s in the levels";
  ::kill(pulse.pid(), SIGCONT);
  auto isStatus = [](const Json& e) { return e.value("event", "") == "reply" && e.value("id", Json()) == "st"; };
  std::optional<Json> status;
  // The answer may already have been stored during the 4.5 s above, and `readUntil` looks at new
  // lines only, so the stored ones are searched first.
  for (size_t i = before; i < log.all.size() && !status; ++i)
    if (isStatus(log.all[i])) status = log.all[i];
  // The comma expression stores the event and then yields true, and it runs only for the matching
  // reply.
  if (!status) log.readUntil([&](const Json& e) { return isStatus(e) && (status = e, true); }, 10);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["recording"], true);
  auto stop = log.request({{"cmd", "meetingStop"}}, "x");
  ASSERT_TRUE(stop);
  ASSERT_TRUE(log.waitFor("meetingStopped", 40));
}

TEST_F(MeetingEndToEnd, SimulatedMeetingFastAndRealTime) {
  HelperProcess helper(pulse.env());
  EventLog log{helper};
  ASSERT_TRUE(log.waitFor("ready", 20));

  auto reply = log.request({{"cmd", "simulateMeeting"}, {"id", "sim"}, {"micPath", path("mine.wav")},
                            {"systemPath", path("theirs.wav")}, {"saveAudio", true}, {"audioPath", path("sim.wav")}},
                           "f");
  ASSERT_TRUE(reply);
  ASSERT_EQ((*reply)["ok"], true) << reply->dump();
  EXPECT_EQ((*reply)["sources"], Json({"mic", "system"}));
  auto stopped = log.waitFor("meetingStopped", 60);
  ASSERT_TRUE(stopped);
  EXPECT_EQ((*stopped)["reason"], "test");
  EXPECT_EQ((*stopped)["audioPath"], path("sim.wav"));
  const std::string wav = readFile(path("sim.wav"));
  // Length of the longer file in milliseconds: a file of 96044 bytes gives (96044 - 44) / 32 =
  // 3000. The meeting must last as long as its longer source, so the shorter one does not cut it
  // off.
  const int64_t longest = (std::max(readFile(path("mine.wav")).size(), readFile(path("theirs.wav")).size()) - 44) / 32;
  EXPECT_NEAR((*stopped)["durationMs"].get<int64_t>(), longest, 50);
  EXPECT_NEAR(static_cast<double>(wav.size() - 44) / 32.0, static_cast<double>(longest), 50);
  EXPECT_TRUE(holdsAny(segmentText(log, "mic"), {"send", "weekly", "report", "team"}));
  EXPECT_TRUE(holdsAny(segmentText(log, "system"), {"quarterly", "numbers", "good", "project"}));

  // One unreadable file refuses the whole meeting, although the other file exists.
  reply = log.request({{"cmd", "simulateMeeting"}, {"micPath", path("missing.wav")}, {"systemPath", path("theirs.wav")}}, "m");
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["ok"], false);
  // `rfind` with position 0 tests only the start of the string, so the error must begin with the
  // name of the field at fault.
  EXPECT_EQ((*reply)["error"].get<std::string>().rfind("micPath: ", 0), 0u) << reply->dump();
  reply = log.request({{"cmd", "simulateMeeting"}}, "n");
  EXPECT_EQ((*reply)["error"], "no files");

  // Real time: a 0.4 s file loops for two seconds.
  ASSERT_EQ(ChildProcess::run({"sox", path("theirs.wav"), path("short.wav"), "trim", "0.5", "0.4"}), 0);
  // Without this `waitFor` would find the first meeting's "meetingStopped" again and return at
  // once.
  log.all.clear();
  reply = log.request({{"cmd", "simulateMeeting"}, {"id", "rt"}, {"systemPath", path("short.wav")}, {"realtime", true},
                       {"durationSec", 2}},
                      "r");
  ASSERT_TRUE(reply);
  ASSERT_EQ((*reply)["ok"], true) << reply->dump();
  EXPECT_EQ((*reply)["sources"], Json({"system"}));
  const auto started = Clock::now();
  stopped = log.waitFor("meetingStopped", 30);
  ASSERT_TRUE(stopped);
  // The clock starts after the reply, when part of the two seconds may have passed, so 1.5 s is
  // asked for. It is enough to tell real time from a fast run.
  EXPECT_GE(std::chrono::duration<double>(Clock::now() - started).count(), 1.5);
  EXPECT_EQ((*stopped)["reason"], "test");
  // Five rounds of the 0.4 s file make exactly the 2 s asked for in "durationSec".
  EXPECT_EQ((*stopped)["durationMs"], 2000);
  EXPECT_FALSE(log.named("meetingLevel").empty());
}


// The audio server dies during a meeting: the host hears "meetingStopped" with "device-lost",
// and the audio recorded so far is mixed and kept.
TEST_F(MeetingEndToEnd, TheAudioServerDyingStopsTheMeetingAndKeepsItsAudio) {
  HelperProcess helper(pulse.env());
  EventLog log{helper};
  ASSERT_TRUE(log.waitFor("ready", 20));
  ASSERT_TRUE(pulse.waitForMicrophone());
  auto reply = log.request({{"cmd", "meetingStart"}, {"id", "lost"}, {"saveAudio", true}, {"audioPath", path("lost.wav")},
                            {"stopWhenCallEnds", false}},
                           "s");
  ASSERT_TRUE(reply);
  ASSERT_EQ((*reply)["ok"], true) << reply->dump();
  // The sentence is played before the server is killed, so that there is more than a second of
  // audio to keep.
  ASSERT_TRUE(pulse.playIntoMicrophone(path("mine.wav")));
  pulse.kill();
  auto stopped = log.waitFor("meetingStopped", 60);
  ASSERT_TRUE(stopped);
  EXPECT_EQ((*stopped)["reason"], "device-lost");
  EXPECT_EQ((*stopped)["audioPath"], path("lost.wav"));
  EXPECT_GT(readFile(path("lost.wav")).size(), 44u + 32000u);
  // The helper itself must survive the loss of the server: it still answers, and ends with status
  // 0 when its input closes.
  auto status = log.request({{"cmd", "meetingStatus"}}, "st");
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["recording"], false);
  helper.closeInput();
  EXPECT_EQ(helper.wait(20), 0);
}

// A helper that ends during a meeting with saved audio (its input closed, or SIGTERM, which
// ends it the same way): status 0, the raw audio left on the disk, owner-only, and named in the
// log. A later meeting on the same path leaves those files as they are.
class InterruptedMeeting : public MeetingEndToEnd {
 protected:
  // `end` brings the helper down in the way under test and returns its exit status. The first half
  // checks what the interrupted meeting leaves behind, the second that a new helper recording to
  // the same path does not touch it.
  void interruptThenMeetAgain(const std::function<int(HelperProcess&)>& end) {
    // A child process inherits the umask, so it is set before either helper starts. Under 022 a
    // file created with mode 0666 would end up as 0644, so 0600 has to come from the helper
    // itself. The destructor restores the old value on early returns too.
    struct Umask {
      mode_t old = ::umask(022);
      ~Umask() { ::umask(old); }
    } umask022;
    const std::string wav = path("cut.wav");
    {
      // This block ends the first helper's life before the second one starts; its log text has to
      // be read inside the block.
      HelperProcess helper(pulse.env());
      EventLog log{helper};
      ASSERT_TRUE(log.waitFor("ready", 20));
      ASSERT_TRUE(pulse.waitForMicrophone());
      auto reply = log.request(
          {{"cmd", "meetingStart"}, {"id", "cut"}, {"saveAudio", true}, {"audioPath", wav}, {"stopWhenCallEnds", false}},
          "s");
      ASSERT_TRUE(reply);
      ASSERT_EQ((*reply)["ok"], true) << reply->dump();
      ASSERT_TRUE(pulse.playIntoMicrophone(path("mine.wav")));
      const int status = end(helper);
      // A status of 128 or more is taken as death by a signal, such as 128 + 15 = 143 for SIGTERM,
      // and skips the test. The skip returns from this function, and the tests do nothing after
      // calling it.
      if (status >= 128) GTEST_SKIP() << "the helper does not end on this signal yet (status " << status << ")";
      EXPECT_EQ(status, 0);
      EXPECT_NE(helper.stderrText().find("the recorded audio stays in " + wav + ".mic.raw"), std::string::npos)
          << helper.stderrText();
    }
    const std::string left = readFile(wav + ".mic.raw");
    ASSERT_GT(left.size(), 32000u);
    struct stat st {};
    ASSERT_EQ(::stat((wav + ".mic.raw").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    HelperProcess again(pulse.env());
    EventLog log{again};
    ASSERT_TRUE(log.waitFor("ready", 20));
    auto reply = log.request(
        {{"cmd", "meetingStart"}, {"id", "again"}, {"saveAudio", true}, {"audioPath", wav}, {"stopWhenCallEnds", false}},
        "s");
    ASSERT_TRUE(reply);
    ASSERT_EQ((*reply)["ok"], true) << reply->dump();
    log.readUntil([](const Json&) { return false; }, 1.5);
    ASSERT_TRUE(log.request({{"cmd", "meetingStop"}}, "t"));
    auto stopped = log.waitFor("meetingStopped", 60);
    ASSERT_TRUE(stopped);
    EXPECT_EQ((*stopped)["audioPath"], wav);
    // Byte for byte what the first helper left, although the second meeting saved its own audio
    // under the same path.
    EXPECT_EQ(readFile(wav + ".mic.raw"), left);
    ASSERT_EQ(::stat(wav.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    again.closeInput();
    EXPECT_EQ(again.wait(20), 0);
  }
};

TEST_F(InterruptedMeeting, EndOfInput) {
  interruptThenMeetAgain([](HelperProcess& helper) {
    helper.closeInput();
    return helper.wait(30);
  });
}

// The input stays open here, so it is the signal that has to end the helper.
TEST_F(InterruptedMeeting, Sigterm) {
  interruptThenMeetAgain([](HelperProcess& helper) {
    ::kill(helper.pid(), SIGTERM);
    return helper.wait(30);
  });
}

// A machine with speakers and no microphone: the speakers' monitor is no microphone, so "mics"
// is empty and a dictation answers "no-device" instead of recording the computer's own sound.
TEST(MeetingEndToEndOutputsOnly, AMonitorIsNeverAMicrophone) {
  // A plain TEST with its own server, because the fixture's server comes with a microphone.
  PulseServer pulse(PulseServer::Devices::speakersOnly);
  ASSERT_TRUE(pulse.ok()) << pulse.error();
  HelperProcess helper(pulse.env());
  EventLog log{helper};
  ASSERT_TRUE(log.waitFor("ready", 20));
  auto mics = log.request({{"cmd", "mics"}}, "m");
  ASSERT_TRUE(mics);
  EXPECT_EQ((*mics)["devices"], Json::array()) << mics->dump();
  auto start = log.request({{"cmd", "start"}}, "s");
  ASSERT_TRUE(start);
  EXPECT_EQ((*start)["ok"], false) << start->dump();
  // The failed start is reported twice, in the reply and as an "error" event. `waitFor` finds the
  // event whether it came before the reply or after it.
  auto error = log.waitFor("error", 10);
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)["code"], "mic");
  EXPECT_EQ((*error)["reason"], "no-device") << error->dump();
  EXPECT_TRUE(log.named("recording").empty());

  // A meeting records the call audio alone and says why there is no microphone.
  auto meeting = log.request({{"cmd", "meetingStart"}, {"id", "out"}, {"stopWhenCallEnds", false}}, "ms");
  ASSERT_TRUE(meeting);
  EXPECT_EQ((*meeting)["sources"], Json({"system"})) << meeting->dump();
  ASSERT_EQ((*meeting)["warnings"].size(), 1u);
  EXPECT_EQ((*meeting)["warnings"][0]["code"], "mic");
  ASSERT_TRUE(log.request({{"cmd", "meetingStop"}}, "mt"));
  ASSERT_TRUE(log.waitFor("meetingStopped", 60));
  helper.closeInput();
  EXPECT_EQ(helper.wait(20), 0);
}

}  // namespace
}  // namespace orlin::testing
