/*
 * Drives a meetings controller with JSON commands and checks the replies, events, cues, log lines
 * and files that result. Tests set up the fakes, send commands, move virtual time with
 * loop.advance and read back the captured output. Timers follow virtual time, while transcribing
 * and mixing happen on real threads, so their results are awaited with pumpUntil or waitStopped.
 * State shared with those threads is read under a lock or through atomics. A fake that scripts a
 * failure at start has to be set before meetingStart is sent.
 */
#include "tests/meetings/meeting_test_support.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <limits>
#include <unistd.h>

namespace orlin {
namespace {

using testing::MeetingHarness;

// Keys in `extra` replace the defaults, so passing an "id" renames the meeting. Fields left out
// reach the controller as missing, which is how the default limit is tested.
Json startCmd(Json extra = Json::object()) {
  Json m = {{"cmd", "meetingStart"}, {"id", "m1"}};
  m.update(extra);
  return m;
}

TEST(Meetings, StartsWithBothSources) {
  MeetingHarness h;
  const Json r = h.request(startCmd());
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["meetingId"], "m1");
  EXPECT_EQ(r["sources"], Json({"mic", "system"}));
  EXPECT_EQ(r["warnings"], Json::array());
  const auto started = h.events("meetingStarted");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0]["sources"], Json({"mic", "system"}));
  EXPECT_EQ(h.engine.request.framesPerBuffer, 2048u);
  EXPECT_EQ(h.cues, std::vector<std::string>{"start"});
  // Each transcriber opens its stream on its own thread: wait for both.
  ASSERT_TRUE(h.pumpUntil([&] {
    // The transcriber threads append to `opened`, so each look at it needs the lock.
    std::lock_guard guard(h.speech.mutex);
    return h.speech.opened.size() >= 2;
  }));
  {
    std::lock_guard guard(h.speech.mutex);
    ASSERT_EQ(h.speech.opened.size(), 2u);
    EXPECT_EQ(h.speech.opened[0].locale, "en-GB");
  }
  // The refusal carries the request's rid as its id, not the meeting's. The t field is copied from
  // the reply itself so that everything else can be compared exactly.
  const Json again = h.request(startCmd(), 2);
  EXPECT_EQ(again, Json({{"event", "reply"}, {"id", 2}, {"ok", false}, {"error", "A meeting is already being recorded."}, {"t", again["t"]}}));
}

TEST(Meetings, RefusedWithoutTheSpeechEngine) {
  MeetingHarness h;
  // Cleared after the controller was built, so availability has to be asked when the command
  // comes. The simulated path "x" is not among the files either, yet the engine's message is
  // expected: that check comes before the file is opened.
  h.speech.isAvailable = false;
  EXPECT_EQ(h.request(startCmd())["error"], "Meeting notes need macOS 26 or later for on-device transcription.");
  EXPECT_EQ(h.request({{"cmd", "simulateMeeting"}, {"systemPath", "x"}}, 2)["error"], "Meeting notes need macOS 26 or later.");
  EXPECT_TRUE(h.events("meetingStarted").empty());
}

TEST(Meetings, BothCapturePathsFailing) {
  MeetingHarness h;
  h.engine.formatFails = true;
  h.system.tapError = PlatformError{"orlin.meeting", -1, "Finding the output device failed (-1)"};
  // With no source left the start is refused, but the reply still lists a warning for each one,
  // microphone first. The status request then checks that no half-started meeting remains.
  const Json r = h.request(startCmd());
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["error"], "Orlin could not hear the microphone or the call audio.");
  EXPECT_EQ(r["warnings"], Json::parse(R"J([{"code":"mic","message":"No microphone input is available."},
      {"code":"system-audio","message":"Finding the output device failed (-1)"}])J"));
  EXPECT_TRUE(h.events("meetingStarted").empty());
  EXPECT_EQ(h.request({{"cmd", "meetingStatus"}}, 2)["recording"], false);
}

// Losing only the microphone is a warning, not a refusal: the meeting goes on with the call audio
// alone. A platform error with a message passes it on unchanged, and one with an empty message
// gets the general sentence instead.
TEST(Meetings, MicrophoneErrors) {
  struct Case {
    const char* name;
    std::function<void(MeetingHarness&)> setUp;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no devices", [](MeetingHarness& h) { h.hasInputs = false; }, "No microphone is connected."},
      {"no format", [](MeetingHarness& h) { h.engine.format = {0, 0}; }, "No microphone input is available."},
      {"start fails", [](MeetingHarness& h) { h.engine.startError = PlatformError{"pulse", 3, ""}; },
       "The microphone could not be started."},
      {"start fails with a reason",
       [](MeetingHarness& h) { h.engine.startError = PlatformError{"pulse", 3, "Access denied"}; }, "Access denied"},
  };
  for (const auto& c : cases) {
    MeetingHarness h;
    c.setUp(h);
    const Json r = h.request(startCmd());
    EXPECT_EQ(r["ok"], true) << c.name;
    EXPECT_EQ(r["sources"], Json({"system"})) << c.name;
    EXPECT_EQ(r["warnings"], Json::array({{{"code", "mic"}, {"message", c.message}}})) << c.name;
  }
}

// A chosen device that cannot be selected must not cost the meeting its microphone. The capture is
// requested with an empty uid, and the failed choice shows up in the log with the device's name.
TEST(Meetings, UnknownDeviceFallsBackToTheDefaultInput) {
  MeetingHarness h;
  h.engine.unknownDevices["gone-mic"] = true;
  EXPECT_EQ(h.request(startCmd({{"mic", "gone-mic"}}))["sources"], Json({"mic", "system"}));
  EXPECT_EQ(h.engine.request.deviceUid, "");
  const auto logs = h.out.logLines();
  EXPECT_NE(std::find_if(logs.begin(), logs.end(),
                         [](const std::string& l) {
                           return l.find("meeting: could not select input device Mic gone-mic: 1") != std::string::npos;
                         }),
            logs.end());
}

TEST(Meetings, FailedMicrophoneRemovesItsRawFile) {
  MeetingHarness h;
  testing::TempDir dir;
  const std::string path = dir.path() + "/m.wav";
  h.engine.startError = PlatformError{"pulse", 3, "no"};
  const Json r = h.request(startCmd({{"saveAudio", true}, {"audioPath", path}}));
  EXPECT_EQ(r["sources"], Json({"system"}));
  // access returns 0 when the file exists, so EXPECT_NE means it is absent. The failed microphone
  // leaves no raw file, while the running call capture has its own before any audio has arrived.
  EXPECT_NE(::access((path + ".mic.raw").c_str(), F_OK), 0);
  EXPECT_EQ(::access((path + ".system.raw").c_str(), F_OK), 0);
  h.send({{"cmd", "meetingStop"}});
  const Json stopped = h.waitStopped();
  EXPECT_FALSE(stopped.contains("audioPath"));  // nothing was captured
  // No buffer was delivered, so the stop reports no audio and removes the empty raw file too.
  EXPECT_NE(::access((path + ".system.raw").c_str(), F_OK), 0);
}

TEST(Meetings, LimitWarningAndStop) {
  struct Case {
    Json maxSec;
    double warnAt;  // < 0: no warning
    double stopAt;
  };
  // The warning comes 60 s before the limit, so 120 warns at 60, while a limit of 60 leaves no
  // room for one. Zero and negative limits become 5 s. The null Json stands for a missing field
  // and gives the default of 7200 s, warned at 7140.
  for (const Case& c : {Case{120, 60, 120}, Case{60, -1, 60}, Case{0, -1, 5}, Case{-30, -1, 5}, Case{Json(), 7140, 7200}}) {
    MeetingHarness h;
    Json extra = Json::object();
    if (!c.maxSec.is_null()) extra["maxSec"] = c.maxSec;
    h.send(startCmd(extra));
    const double firstEvent = c.warnAt >= 0 ? c.warnAt : c.stopAt;
    // Each deadline is checked from both sides. For a limit of 120 the clock goes to 59.99, 60.01,
    // 119.99 and then 120.01.
    h.loop.advance(firstEvent - 0.01);
    EXPECT_TRUE(h.events("meetingWarning").empty()) << c.maxSec;
    if (c.warnAt >= 0) {
      h.loop.advance(0.02);
      const auto w = h.events("meetingWarning");
      ASSERT_EQ(w.size(), 1u) << c.maxSec;
      EXPECT_EQ(w[0]["code"], "limit-soon");
      EXPECT_EQ(w[0]["message"], "Notes stop in one minute (maximum length).");
      EXPECT_EQ(w[0]["meetingId"], "m1");
      h.loop.advance(c.stopAt - c.warnAt - 0.02);
    }
    h.loop.runUntilIdle();
    EXPECT_FALSE(h.stopped()) << c.maxSec;
    h.loop.advance(0.02);
    const Json stopped = h.waitStopped();
    EXPECT_EQ(stopped["reason"], "limit") << c.maxSec;
    // Exactly the limit, although the clock was moved 0.01 s past it: the length is taken when the
    // timer fires, not when the advance ends.
    EXPECT_EQ(stopped["durationMs"], static_cast<int64_t>(c.stopAt * 1000)) << c.maxSec;
    EXPECT_EQ(h.events("meetingWarning").size(), c.warnAt >= 0 ? 1u : 0u);
  }
}

// The added time goes onto the limit, not onto the time elapsed: extending at 100 s by 600 gives
// 7200 + 600 = 7800, with the warning at 7740. Both old timers must be gone, or the warning would
// come at 7140 and the stop at 7200.
TEST(Meetings, ExtendRearmsBothTimers) {
  MeetingHarness h;
  h.send(startCmd());
  h.loop.advance(100);
  const Json r = h.request({{"cmd", "meetingExtend"}, {"addSec", 600}}, 5);
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["maxSec"], 7800);
  h.loop.advance(7141 - 100);  // the old warning time passes
  EXPECT_TRUE(h.events("meetingWarning").empty());
  h.loop.advance(7201 - 7141);  // the old stop time passes
  h.loop.runUntilIdle();
  EXPECT_FALSE(h.stopped());
  h.loop.advance(7740.1 - 7201);
  EXPECT_EQ(h.events("meetingWarning").size(), 1u);
  h.loop.advance(7799.9 - 7740.1);
  h.loop.runUntilIdle();
  EXPECT_FALSE(h.stopped());
  h.loop.advance(0.2);
  EXPECT_EQ(h.waitStopped()["reason"], "limit");

  // Zero, negative, missing and non-numeric amounts get the same "not recording" reply as an idle
  // controller, even though a meeting is running here.
  for (Json add : {Json(0), Json(-5), Json(), Json("60")}) {
    MeetingHarness other;
    other.send(startCmd());
    Json m = {{"cmd", "meetingExtend"}};
    if (!add.is_null()) m["addSec"] = add;
    EXPECT_EQ(other.request(m)["error"], "not recording") << add;
  }
  MeetingHarness idle;
  EXPECT_EQ(idle.request({{"cmd", "meetingExtend"}, {"addSec", 10}})["error"], "not recording");
}

// Every extension gets its reply with a finite length, however far it pushes the limit.
TEST(Meetings, ExtendSaturatesAtTheLargestFiniteLength) {
  constexpr double kMax = std::numeric_limits<double>::max();
  struct Case {
    double maxSec;
    double addSec;
    double expected;
  };
  // The first sum still fits in a double. 1e308 + 1e308 would overflow to infinity and is held at
  // the largest finite value instead, as are the sum of two maxima and an infinite amount.
  const Case cases[] = {{7200, 1e308, 1e308 + 7200}, {1e308, 1e308, kMax}, {kMax, kMax, kMax},
                        {7200, std::numeric_limits<double>::infinity(), kMax}};
  for (const auto& c : cases) {
    MeetingHarness h;
    h.send(startCmd({{"maxSec", c.maxSec}}));
    const Json r = h.request({{"cmd", "meetingExtend"}, {"addSec", c.addSec}}, 3);
    // JSON text has no way to write infinity, so the reply depends on a finite maxSec.
    ASSERT_TRUE(r.is_object()) << c.maxSec << " + " << c.addSec;
    EXPECT_EQ(r["ok"], true);
    EXPECT_EQ(r["maxSec"].get<double>(), c.expected);
    // A deadline this far away must not wrap round into the past and stop the meeting at once.
    h.loop.advance(600);
    EXPECT_FALSE(h.stopped());
  }
}

TEST(Meetings, HugeMaxSecIsHonouredWithoutOverflow) {
  MeetingHarness h;
  // 1e300 seconds is far beyond what a 64-bit tick count can hold, so the limit cannot simply be
  // converted to clock ticks.
  h.send(startCmd({{"maxSec", 1e300}}));
  h.loop.advance(600);
  EXPECT_FALSE(h.stopped());
  EXPECT_EQ(h.request({{"cmd", "meetingStatus"}})["recording"], true);
}

// The input's users are checked every 2 s. Quiet ticks count only after another process has been
// seen, and a process that returns clears the count.
TEST(Meetings, CallEndNeedsACallSeenThenEightQuietSeconds) {
  MeetingHarness h;
  h.send(startCmd());
  h.loop.advance(60);
  EXPECT_FALSE(h.stopped());  // nobody ever recorded: keeps running
  h.system.clients = std::vector<platform::AudioProcessUser>{{4242, "us.zoom.xos"}};
  h.loop.advance(2);
  h.system.clients = std::vector<platform::AudioProcessUser>{};
  h.loop.advance(6);  // quiet ticks at 64, 66, 68
  h.loop.runUntilIdle();
  EXPECT_FALSE(h.stopped());
  h.system.clients = std::vector<platform::AudioProcessUser>{{4242, "us.zoom.xos"}};
  h.loop.advance(2);  // the call again: the count starts over
  h.system.clients = std::vector<platform::AudioProcessUser>{};
  // Four quiet ticks span only six seconds, from 72 to 78, so the meeting must still be running.
  h.loop.advance(8);  // quiet ticks at 72, 74, 76, 78
  h.loop.runUntilIdle();
  EXPECT_FALSE(h.stopped());
  h.loop.advance(2.1);  // 80: the fifth quiet tick, eight seconds after the first
  const Json stopped = h.waitStopped();
  EXPECT_EQ(stopped["reason"], "call-ended");
}

// A question's answer counts for the moment it was asked: a slow first answer (the clock moved
// on meanwhile) does not put the end one tick later.
TEST(Meetings, CallEndComesOnTheFifthQuietTickWhateverTheRoundTrip) {
  MeetingHarness h;
  h.send(startCmd());
  h.system.clients = std::vector<platform::AudioProcessUser>{{4242, "us.zoom.xos"}};
  h.loop.advance(2);
  h.system.clients = std::vector<platform::AudioProcessUser>{};
  bool slow = true;
  // Moves the clock during the first quiet check only. If quiet began when the answer arrived, it
  // would start at 4.005, the tick at 12 would see 7.995 s, just under eight, and the end would
  // slip to 14. Counted from the question at 4.000, the tick at 12 completes the eight seconds.
  h.system.onQuery = [&] {
    if (slow) h.clock->set(h.clock->now() + std::chrono::milliseconds(5));  // one slow answer
    slow = false;
  };
  // The stop cue plays as soon as stopping begins. The meetingStopped event waits for the
  // transcriber threads and could not show on which tick the decision fell.
  auto stopping = [&] { return std::count(h.cues.begin(), h.cues.end(), "stop") > 0; };
  h.loop.advance(8);  // quiet ticks at 4 (slow), 6, 8, 10
  EXPECT_FALSE(stopping());
  h.loop.advance(2);  // 12: the fifth quiet tick
  EXPECT_TRUE(stopping());
  EXPECT_EQ(h.waitStopped()["reason"], "call-ended");
}

// The audio system asked off the main thread: while the server stalls, the levels keep their
// rhythm, no second question is piled on, and "meetingStatus" answers once the server does.
TEST(Meetings, AStalledAudioServerHoldsNoTimer) {
  MeetingHarness h(true);
  std::mutex mutex;
  std::condition_variable changed;
  bool stalled = true;
  // Atomic because the pumpUntil condition reads it without taking the mutex.
  std::atomic<int> waiting{0};
  h.system.onQuery = [&] {
    std::unique_lock lock(mutex);
    ++waiting;
    changed.wait_for(lock, std::chrono::seconds(2), [&] { return !stalled; });  // a bound, should the loop wait
    --waiting;
  };
  h.send(startCmd());
  // Sent without `request`, since no reply can come while the server is stalled.
  h.send({{"cmd", "meetingStatus"}, {"rid", 5}});
  const size_t levelsBefore = h.events("meetingLevel").size();
  h.loop.advance(6);  // three call checks
  // Six seconds of levels at one every 0.15 s makes 40.
  EXPECT_EQ(h.events("meetingLevel").size() - levelsBefore, 40u);
  EXPECT_TRUE(h.out.replies(5).empty());
  // Checks fall due at 2, 4 and 6 s, but the later two are skipped while the first is unanswered.
  // With the status query that leaves two threads waiting.
  ASSERT_TRUE(h.pumpUntil([&] { return waiting == 2; }));  // the status and the first check only
  {
    // Changed under the mutex, so a thread that has just tested the flag cannot miss the notify
    // and sleep on.
    std::lock_guard lock(mutex);
    stalled = false;
  }
  changed.notify_all();
  ASSERT_TRUE(h.pumpUntil([&] { return !h.out.replies(5).empty(); }));
  EXPECT_EQ(h.out.replies(5)[0]["recording"], true);
  EXPECT_EQ(h.out.replies(5)[0]["inputUsers"], Json::array());
  // The mutex, condition variable and counter are declared after the harness and so are destroyed
  // before it. The meeting is ended here, while onQuery can still use them.
  h.send({{"cmd", "meetingStop"}, {"rid", 6}});
  h.waitStopped();
}

TEST(Meetings, OwnProcessesNeverCountAsACall) {
  MeetingHarness h;
  h.send(startCmd());
  // One entry for each way of being excluded: the helper's own pid, its parent's pid, and a bundle
  // id of the app itself. Pid 77 matches neither process, so only its bundle id can rule it out.
  h.system.clients = std::vector<platform::AudioProcessUser>{
      {MeetingHarness::kOwnPid, "orlin-helper"}, {MeetingHarness::kParentPid, "host"}, {77, "app.orlin.desktop.recorder"}};
  h.loop.advance(10);
  EXPECT_EQ(h.request({{"cmd", "meetingStatus"}})["inputUsers"], Json::array());
  // If one of the three had counted as a call, 30 quiet seconds would now end the meeting.
  h.system.clients = std::vector<platform::AudioProcessUser>{};
  h.loop.advance(30);
  EXPECT_FALSE(h.stopped());
}

TEST(Meetings, UnreadableAudioSystemNeverEndsTheCall) {
  MeetingHarness h;
  h.send(startCmd());
  h.system.clients = std::vector<platform::AudioProcessUser>{{5, "call"}};
  h.loop.advance(2);
  // nullopt means the list could not be read, which differs from an empty list. An unknown answer
  // is not a quiet tick, so fifteen of them in 30 s do not end a meeting whose call was already
  // seen.
  h.system.clients = std::nullopt;
  h.loop.advance(30);
  EXPECT_FALSE(h.stopped());
}

// By default this sequence would end the meeting: the call is seen at 2 and 4, the first quiet
// tick is at 6 and the fifth at 14.
TEST(Meetings, StopWhenCallEndsFalseIgnoresTheCall) {
  MeetingHarness h;
  h.send(startCmd({{"stopWhenCallEnds", false}}));
  h.system.clients = std::vector<platform::AudioProcessUser>{{5, "call"}};
  h.loop.advance(4);
  h.system.clients = std::vector<platform::AudioProcessUser>{};
  h.loop.advance(30);
  EXPECT_FALSE(h.stopped());
}

TEST(Meetings, StopTwiceAndStatus) {
  MeetingHarness h;
  Json idle = h.request({{"cmd", "meetingStatus"}});
  EXPECT_EQ(idle["recording"], false);
  EXPECT_TRUE(idle["meetingId"].is_null());
  EXPECT_EQ(idle["stopping"], false);
  EXPECT_EQ(idle["elapsedMs"], 0);
  EXPECT_EQ(idle["sources"], Json::array());
  EXPECT_EQ(idle["inputUsers"], Json::array());

  h.system.clients = std::vector<platform::AudioProcessUser>{{4242, "us.zoom.xos"}};
  h.send(startCmd());
  h.loop.advance(1.2345);
  Json st = h.request({{"cmd", "meetingStatus"}}, 2);
  EXPECT_EQ(st["recording"], true);
  EXPECT_EQ(st["meetingId"], "m1");
  // 1.2345 s is reported as 1234: the part of a millisecond is dropped.
  EXPECT_EQ(st["elapsedMs"], 1234);
  EXPECT_EQ(st["sources"], Json({"mic", "system"}));
  EXPECT_EQ(st["inputUsers"], Json::parse(R"([{"pid":4242,"bundleId":"us.zoom.xos"}])"));

  const Json r1 = h.request({{"cmd", "meetingStop"}, {"reason", "host-closed"}}, 3);
  EXPECT_EQ(r1["ok"], true);
  EXPECT_EQ(r1["meetingId"], "m1");
  EXPECT_EQ(h.cues, (std::vector<std::string>{"start", "stop"}));
  // A meeting that is already stopping answers a second stop as if idle, yet still counts as
  // recording for the status and blocks a new start until it has ended.
  const Json r2 = h.request({{"cmd", "meetingStop"}}, 4);
  EXPECT_EQ(r2["error"], "not recording");
  st = h.request({{"cmd", "meetingStatus"}}, 5);
  // The transcribers finish in real time, so the meeting may already be over. The stopping state
  // can be checked only if it is not.
  if (!h.stopped()) {
    EXPECT_EQ(st["recording"], true);
    EXPECT_EQ(st["stopping"], true);
    EXPECT_EQ(h.request(startCmd(), 6)["error"], "A meeting is already being recorded.");
  }
  const Json stopped = h.waitStopped();
  // The refused second stop changes neither the reason nor the length set by the first.
  EXPECT_EQ(stopped["reason"], "host-closed");
  EXPECT_EQ(stopped["durationMs"], 1234);
  EXPECT_FALSE(stopped.contains("audioPath"));
  EXPECT_EQ(h.request({{"cmd", "meetingStatus"}}, 7)["recording"], false);
  EXPECT_EQ(h.request({{"cmd", "meetingStop"}}, 8)["error"], "not recording");
}

TEST(Meetings, LevelsEveryPointOneFiveSeconds) {
  MeetingHarness h;
  h.send(startCmd());
  // 16384 is half of full scale for 16-bit samples, so the microphone level has to be clearly
  // above zero, while the call audio, which got no buffer, stays at exactly zero.
  h.micBuffer(4800, 16384);
  h.loop.advance(0.151);
  const auto levels = h.events("meetingLevel");
  ASSERT_EQ(levels.size(), 1u);
  EXPECT_EQ(levels[0]["meetingId"], "m1");
  EXPECT_GT(levels[0]["mic"].get<double>(), 0.3);
  EXPECT_EQ(levels[0]["system"].get<double>(), 0.0);
  // The clock is now at 0.451 s, past the ticks at 0.15, 0.30 and 0.45.
  h.loop.advance(0.3);
  EXPECT_EQ(h.events("meetingLevel").size(), 3u);
}

TEST(Meetings, SegmentsCarryTheSourceOffsetAndEchoAnalysis) {
  MeetingHarness h;
  h.speech.script.onFeed = [](size_t, size_t) {
    return std::vector<platform::SpeechResult>{testing::speech("hello", false), testing::speech("hello", false),
                                               testing::speech(" hello there ", true, 1.2, 2.5)};
  };
  h.send(startCmd());
  // A buffer's arrival marks the end of its audio: 40000 frames at 16 kHz last 2.5 s, so the
  // stream began at 5.5 - 2.5 = 3.0 s. Speech from 1.2 to 2.5 s in the stream therefore lies at
  // 4200 to 5500 ms in the meeting.
  h.clock->set(h.clock->now() + seconds(5.5));
  testing::OwnedBuffer b(std::vector<int16_t>(40000, 3000), 16000, 1);  // 2.5 s arriving at 5.5 s
  h.engine.deliver(b.buffer);
  ASSERT_TRUE(h.pumpUntil([&] { return !h.events("meetingSegment").empty(); }));
  // The clearing partial is a separate event, so it is awaited as well before the count is
  // checked.
  h.pumpUntil([&] { return h.events("meetingPartial").size() >= 2; });
  const Json seg = h.events("meetingSegment")[0];
  EXPECT_EQ(seg["meetingId"], "m1");
  EXPECT_EQ(seg["speaker"], "You");
  EXPECT_EQ(seg["source"], "mic");
  EXPECT_EQ(seg["startMs"], 4200);
  EXPECT_EQ(seg["endMs"], 5500);
  EXPECT_EQ(seg["text"], "hello there");
  for (const char* key : {"micRms", "sysRms", "echoCorr", "micActiveRatio", "bestLagMs", "couplingGain"}) {
    EXPECT_TRUE(seg["audio"].contains(key)) << key;
  }
  const auto partials = h.events("meetingPartial");
  ASSERT_EQ(partials.size(), 2u);  // the repeat is dropped; the final clears
  EXPECT_EQ(partials[0]["text"], "hello");
  EXPECT_EQ(partials[0]["echoLikely"], false);
  EXPECT_EQ(partials[1]["text"], "");
  EXPECT_EQ(partials[1]["echoLikely"], false);
}

// Whatever times the engine reports, a segment lies within the meeting (0 <= startMs <= endMs <=
// its length), each end placed by the time line its audio came on, and its measures are those
// of its own span.
TEST(Meetings, SegmentTimesStayOnTheMeetingClock) {
  MeetingHarness h;
  // Once both buffers are in (queued audio may be fed in one go).
  h.speech.script.onFeed = [](size_t, size_t fed) {
    // `fed` is the running total of samples. Holding the results back until 2 x 16000 are in gives
    // every segment both stretches of the time line to be placed on.
    if (fed != 32000) return std::vector<platform::SpeechResult>{};
    return std::vector<platform::SpeechResult>{
        testing::speech("first", true, 0.2, 0.8),     testing::speech("second", true, 1.2, 1.8),
        testing::speech("backwards", true, 1.5, 1.4), testing::speech("beyond", true, 1.9, 50.0),
        testing::speech("before", true, -1.0, 0.1)};
  };
  h.speech.script.onFinish = [](size_t fed) -> Result<std::vector<platform::SpeechResult>> {
    if (fed == 0) return std::vector<platform::SpeechResult>{};  // the call audio heard nothing
    return std::vector<platform::SpeechResult>{testing::speech("into the stop", true, 1.6, 7.0)};
  };
  h.send(startCmd());
  h.clock->set(h.clock->now() + seconds(1.0));
  testing::OwnedBuffer quiet(std::vector<int16_t>(16000, 1000), 16000, 1);  // stream 0..1 s at 0..1 s
  h.engine.deliver(quiet.buffer);
  // Leaves a gap: stream second 1 to 2 was heard at 2 to 3, so a stream time of 1.2 s becomes 2200
  // ms, while 0.2 s stays at 200 ms.
  h.clock->set(h.clock->now() + seconds(2.0));
  testing::OwnedBuffer loud(std::vector<int16_t>(16000, 4000), 16000, 1);  // after a stall: stream 1..2 s at 2..3 s
  h.engine.deliver(loud.buffer);
  ASSERT_TRUE(h.pumpUntil([&] { return h.events("meetingSegment").size() >= 5; }));
  // Moved only after the first five segments are out, so that they meet a meeting 3.0 s long and
  // the final one meets 3.5 s.
  h.clock->set(h.clock->now() + seconds(0.5));
  h.send({{"cmd", "meetingStop"}});
  const Json stopped = h.waitStopped();
  ASSERT_EQ(stopped["durationMs"], 3500);

  struct Expected {
    const char* text;
    int64_t startMs, endMs;
    float micRms;
  };
  // The RMS of a constant signal is its own value, so these are about 0.031 and 0.122. The two
  // loudnesses show which buffer a segment was measured on.
  const float q = 1000.0f / 32768.0f, l = 4000.0f / 32768.0f;
  // "backwards" ends before it starts, so its end is raised to its start at 2500. "beyond" is cut
  // at 3000 and "into the stop" at 3500, the meeting's length when each was reported. "before" has
  // its start raised to 0. The last one keeps the loud value although no audio came after 3000.
  const Expected expected[] = {{"first", 200, 800, q},     {"second", 2200, 2800, l}, {"backwards", 2500, 2500, l},
                               {"beyond", 2900, 3000, l}, {"before", 0, 100, q},      {"into the stop", 2600, 3500, l}};
  const auto segments = h.events("meetingSegment");
  ASSERT_EQ(segments.size(), std::size(expected));
  for (size_t i = 0; i < segments.size(); ++i) {
    const Json& seg = segments[i];
    const Expected& e = expected[i];
    EXPECT_EQ(seg["text"], e.text);
    EXPECT_EQ(seg["startMs"], e.startMs) << e.text;
    EXPECT_EQ(seg["endMs"], e.endMs) << e.text;
    EXPECT_NEAR(seg["audio"]["micRms"].get<double>(), e.micRms, 1e-4) << e.text;
  }
}

// Echo means the call coming back through the microphone, so a partial from the call audio itself
// must not be marked as one.
TEST(Meetings, SystemPartialsAreNeverEcho) {
  MeetingHarness h;
  h.speech.script.onFeed = [](size_t, size_t) { return std::vector<platform::SpeechResult>{testing::speech("them", false)}; };
  h.send(startCmd());
  // 9600 interleaved stereo samples are 4800 frames, 0.1 s at 48 kHz.
  testing::OwnedBuffer b(std::vector<int16_t>(9600, 3000), 48000, 2);
  h.system.lastTap->onBuffer(b.buffer);
  ASSERT_TRUE(h.pumpUntil([&] { return !h.events("meetingPartial").empty(); }));
  const Json p = h.events("meetingPartial")[0];
  EXPECT_EQ(p["source"], "system");
  EXPECT_EQ(p["speaker"], "Others");
  EXPECT_EQ(p["echoLikely"], false);
}

TEST(Meetings, StopWaitsForTheLastSegmentsAndMixes) {
  MeetingHarness h;
  testing::TempDir dir;
  const std::string path = dir.path() + "/notes.wav";
  h.speech.script.onFinish = [](size_t fed) -> Result<std::vector<platform::SpeechResult>> {
    // Both transcribers run this script at the stop. Only the microphone's was fed, so only one
    // segment comes out.
    if (fed == 0) return std::vector<platform::SpeechResult>{};
    return std::vector<platform::SpeechResult>{testing::speech("last words", true, 0, 0.5)};
  };
  h.send(startCmd({{"saveAudio", true}, {"audioPath", path}}));
  h.micBuffer(48000);
  h.send({{"cmd", "meetingStop"}});
  const Json stopped = h.waitStopped();
  EXPECT_EQ(stopped["audioPath"], path);
  // "ui" is the reason used when the stop command names none.
  EXPECT_EQ(stopped["reason"], "ui");
  const auto all = h.out.events();
  size_t segmentAt = 0, stoppedAt = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i]["event"] == "meetingSegment") segmentAt = i;
    if (all[i]["event"] == "meetingStopped") stoppedAt = i;
  }
  // Zero would mean that no segment was found, since the start event comes earlier in the list.
  EXPECT_GT(segmentAt, 0u);
  EXPECT_LT(segmentAt, stoppedAt);
  EXPECT_EQ(::access(path.c_str(), F_OK), 0);
  // Once the mix is written, the raw files it was made from are removed.
  EXPECT_NE(::access((path + ".mic.raw").c_str(), F_OK), 0);
  EXPECT_NE(::access((path + ".system.raw").c_str(), F_OK), 0);
}

// When the audio server goes away every capture ends: the meeting stops with "device-lost" and
// keeps what was recorded. One capture ending alone leaves the meeting running.
TEST(Meetings, EveryCaptureEndingStopsTheMeetingAndKeepsItsAudio) {
  MeetingHarness h;
  testing::TempDir dir;
  const std::string path = dir.path() + "/lost.wav";
  h.send(startCmd({{"saveAudio", true}, {"audioPath", path}}));
  h.micBuffer(48000);
  // The microphone capture ends first, reported through the callback the controller passed with
  // its request. The five seconds after it show that the remaining call capture keeps the meeting
  // alive.
  h.engine.request.onFailure(PlatformError{"pulseaudio", 6, "Connection terminated"});
  h.loop.runUntilIdle();
  h.loop.advance(5);
  EXPECT_FALSE(h.stopped());
  EXPECT_EQ(h.request({{"cmd", "meetingStatus"}})["recording"], true);
  // Stops the test here, before a missing tap or an empty callback would be called.
  ASSERT_TRUE(h.system.lastTap && h.system.lastTap->onFailure);
  h.system.lastTap->onFailure(PlatformError{"pulseaudio", 6, "Connection terminated"});
  const Json stopped = h.waitStopped();
  EXPECT_EQ(stopped["reason"], "device-lost");
  EXPECT_EQ(stopped["audioPath"], path);
  EXPECT_EQ(::access(path.c_str(), F_OK), 0);
  EXPECT_FALSE(h.meetings->recording());
}

TEST(Meetings, ARelativeAudioPathKeepsNoAudio) {
  // The meeting itself still starts. Only the saving of audio is dropped, with one warning that
  // quotes the path as it was given.
  for (const char* relative : {"notes.wav", "", "./x/notes.wav"}) {
    MeetingHarness h;
    const Json started = h.request(startCmd({{"saveAudio", true}, {"audioPath", relative}}));
    ASSERT_EQ(started["ok"], true) << started;
    ASSERT_EQ(started["warnings"].size(), 1u) << started;
    EXPECT_EQ(started["warnings"][0]["code"], "audio-path");
    EXPECT_EQ(started["warnings"][0]["message"], "No audio will be kept: the audioPath \"" + std::string(relative) +
                                                     "\" is not an absolute path, and the helper's working folder "
                                                     "is not the host's.");
    h.micBuffer(4800);
    h.send({{"cmd", "meetingStop"}});
    EXPECT_FALSE(h.waitStopped().contains("audioPath")) << relative;
    // Raw files take the audio path plus a suffix, so this looks for one in the test's own working
    // folder.
    EXPECT_NE(::access((std::string(relative) + ".mic.raw").c_str(), F_OK), 0) << relative;
    const auto logs = h.out.logLines();
    EXPECT_NE(std::find_if(logs.begin(), logs.end(),
                           [](const std::string& l) { return l.find("is not absolute; no audio is kept") != std::string::npos; }),
              logs.end());
  }
}

// The mixing threads are joined once they end, not when the process does.
TEST(Meetings, MixingThreadsAreJoinedWhenTheyEnd) {
  MeetingHarness h;
  testing::TempDir dir;
  for (int i = 0; i < 3; ++i) {
    h.send(startCmd({{"id", "m" + std::to_string(i)}, {"saveAudio", true}, {"audioPath", dir.path() + "/j.wav"}}));
    h.micBuffer(4800);
    h.send({{"cmd", "meetingStop"}});
    // One harness runs all three meetings and its captured events add up, so round i waits for i +
    // 1 stops.
    ASSERT_TRUE(h.pumpUntil([&] { return h.events("meetingStopped").size() == static_cast<size_t>(i + 1); }));
    // The count may reach zero only after the stop event, so it is waited for rather than read
    // once.
    EXPECT_TRUE(h.pumpUntil([&] { return h.meetings->backgroundThreads() == 0; }));
  }
}

// A full disk: the mix is not reported, no partial file appears, and the raw files stay.
TEST(Meetings, AMixThatCannotBeWrittenKeepsTheRawFiles) {
  MeetingHarness h;
  testing::TempDir dir;
  // This folder is never created, so the mix cannot be opened there. The raw files were named
  // after k.wav at the start and are not affected by the changed target.
  const std::string path = dir.path() + "/missing-folder/x.wav";
  h.send(startCmd({{"saveAudio", true}, {"audioPath", dir.path() + "/k.wav"}}));
  h.micBuffer(48000);
  // The folder goes away before the mix: the WAV file cannot be created.
  h.meetings->session->audioPath = path;
  h.send({{"cmd", "meetingStop"}});
  EXPECT_FALSE(h.waitStopped().contains("audioPath"));
  EXPECT_EQ(::access((dir.path() + "/k.wav.mic.raw").c_str(), F_OK), 0);
  const auto logs = h.out.logLines();
  // The log line is what tells the user where the unmixed audio can be found.
  EXPECT_NE(std::find_if(logs.begin(), logs.end(),
                         [&](const std::string& l) {
                           return l.find("the recorded audio stays in " + dir.path() + "/k.wav.mic.raw") != std::string::npos;
                         }),
            logs.end());
}

// saveAudio has no effect by itself: without an audioPath there is nowhere to keep the recording.
TEST(Meetings, SaveAudioWithoutPathKeepsNothing) {
  MeetingHarness h;
  h.send(startCmd({{"saveAudio", true}}));
  h.micBuffer(4800);
  h.send({{"cmd", "meetingStop"}});
  EXPECT_FALSE(h.waitStopped().contains("audioPath"));
}

TEST(Meetings, FinalizeTimesOutAfterTwentySeconds) {
  MeetingHarness h;
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> returned{0};
  h.speech.script.onFinish = [&](size_t) -> Result<std::vector<platform::SpeechResult>> {
    std::unique_lock lock(mutex);
    // Holds both transcriber threads past the virtual limit. The 30 real seconds are only a bound
    // in case the release never comes.
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
    ++returned;
    return std::vector<platform::SpeechResult>{};
  };
  h.send(startCmd());
  h.send({{"cmd", "meetingStop"}});
  // The clock goes to 19.9 and then 20.1, on either side of the limit. This is virtual time, so
  // the threads are still blocked when the meeting gives up on them.
  h.loop.advance(19.9);
  EXPECT_FALSE(h.stopped());
  h.loop.advance(0.2);
  EXPECT_TRUE(h.stopped());
  const auto logs = h.out.logLines();
  EXPECT_NE(std::find_if(logs.begin(), logs.end(),
                         [](const std::string& l) { return l.find("meeting finalize timed out") != std::string::npos; }),
            logs.end());
  EXPECT_EQ(h.events("meetingStopped").size(), 1u);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  // One return for each source. The workers have to leave the wait before the mutex and condition
  // variable go, as these are declared after the harness and destroyed first.
  h.pumpUntil([&] { return returned == 2; });
  h.pumpUntil([] { return false; }, 0.5);  // the released workers post their last (silenced) work
  h.loop.advance(30);
  // The late results must not produce a second stop event.
  EXPECT_EQ(h.events("meetingStopped").size(), 1u);
}

TEST(Meetings, ShutdownEndsSilentlyAndKeepsRawFiles) {
  MeetingHarness h;
  testing::TempDir dir;
  const std::string path = dir.path() + "/s.wav";
  h.send(startCmd({{"saveAudio", true}, {"audioPath", path}}));
  h.micBuffer(4800);
  // Unlike a stop command, this ends the meeting without an event and without mixing, so the raw
  // file is all that remains. The 30 s that follow outlast the 20 s finalize limit, in case a
  // timer were still armed.
  h.meetings->shutdown();
  h.loop.advance(30);
  EXPECT_FALSE(h.stopped());
  EXPECT_FALSE(h.meetings->recording());
  EXPECT_EQ(::access((path + ".mic.raw").c_str(), F_OK), 0);
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

TEST(Meetings, DetectionTimer) {
  MeetingHarness h;
  int ticks = 0;
  // Replaces the detection step with a counter, so only the timer's rhythm is tested: ticks at 3,
  // 6 and 9 s.
  h.meetings->detectTick = [&] { ++ticks; };
  EXPECT_EQ(h.request({{"cmd", "meetingDetect"}, {"on", true}})["ok"], true);
  h.loop.advance(9.1);
  EXPECT_EQ(ticks, 3);
  // Without "on" the command switches detection off.
  h.send({{"cmd", "meetingDetect"}});
  h.loop.advance(9);
  EXPECT_EQ(ticks, 3);
}

// An unknown command still gets an error reply, so a host waiting on its rid is not left without
// an answer.
TEST(Meetings, UnknownCommand) {
  MeetingHarness h;
  EXPECT_EQ(h.request({{"cmd", "meetingFoo"}})["error"], "unknown command");
}

}  // namespace
}  // namespace orlin
