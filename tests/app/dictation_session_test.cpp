// The dictation session in virtual time against fake audio devices, capture, files and cues.
#include "host/io.h"
#include "tests/support/child_process.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/fake_audio.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace orlin;
using orlin::testing::FakeTranscriber;

namespace {

// The services hold the addresses of these fakes, so a test can change a fake after boot, for
// example set devices.sinkMuted or engine.startError, and the running helper meets the new state.
// Virtual time moves only through the loop; delivering audio does not move it.
struct Dictation : orlin::testing::ControllerFixture {
  orlin::testing::FakeAudioDevices devices = orlin::testing::FakeAudioDevices::twoMicrophones();
  orlin::testing::FakeAudioEngine engine;
  orlin::testing::FakeAudioFiles files;
  orlin::testing::FakeSoundPlayer player;
  orlin::testing::TempDir dir;
  std::shared_ptr<FakeTranscriber> transcriber;

  void SetUp() override {
    player.playable = {"/cues/start.wav", "/cues/stop.wav", "/cues/cancel.wav", "/cues/lock.wav"};
    makeHelper([this](PlatformServices& services) {
      services.audioDevices = &devices;
      services.audioEngine = &engine;
      services.audioFiles = &files;
      services.soundPlayer = &player;
    });
    // Boot runs to the end and its output is dropped, so that names() and out.events() in a test
    // show nothing but what the test itself caused.
    helper->boot();
    loop.runUntilIdle();
    out.clear();
  }
  // Fills in the four standard cues unless the test brings its own cue map, and clears the output
  // so that the configure reply does not turn up in a test's event list. The fields come by value
  // because two keys are added to them.
  void configure(Json fields) {
    fields["cmd"] = "configure";
    if (!fields.contains("cues"))
      fields["cues"] = {{"start", "/cues/start.wav"},
                        {"stop", "/cues/stop.wav"},
                        {"cancel", "/cues/cancel.wav"},
                        {"lock", "/cues/lock.wav"}};
    handle(fields, "configure");
    out.clear();
  }
  // The factory runs only when a recording needs it, so transcriber stays null until after a start
  // and then points to the latest one made. Call this before the start, as the partials test does.
  void useTranscriber() {
    helper->recorder.setTranscribers(
        [this](const RecorderConfig&) {
          transcriber = std::make_shared<FakeTranscriber>();
          return LiveTranscription{transcriber, [] { return std::string(); }};
        },
        "pocketsphinx");
  }
  // Gives the cues in playing order by file stem, so "/cues/start.wav" becomes "start". The list
  // grows over the whole test, and out.clear() does not touch it.
  std::vector<std::string> cuesPlayed() {
    std::vector<std::string> c;
    for (auto& p : player.playedPaths()) c.push_back(std::filesystem::path(p).stem());
    return c;
  }
  // Delivers `seconds` of loud 48 kHz stereo audio in 512-frame buffers.
  void speak(double seconds, float value = 0.3f) {
    // The count is cut to whole buffers: 1.0 s is 93.75 and gives 93, 0.5 s gives 46, 0.2 s gives
    // 18. A test that also needs a recording length must advance the loop by itself.
    const int buffers = static_cast<int>(seconds * 48000 / 512);
    for (int i = 0; i < buffers; ++i) engine.deliver(value);
  }
};

TEST_F(Dictation, StartAndStopByCommand) {
  configure({{"engine", "none"}, {"audioDir", dir.path()}});
  auto reply = handle({{"cmd", "start"}, {"mode", "dictation"}});
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["id"], "r");  // a reply's id is the request id
  const std::string id = out.events("recording").at(0)["id"];
  // The text form of a version 4 UUID has 36 characters, and its version digit stands at index 14,
  // just after the second hyphen.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  auto rec = out.events("recording");
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(rec[0]["id"], id);
  EXPECT_EQ(rec[0]["mode"], "dictation");
  EXPECT_EQ(rec[0]["source"], "ui");
  // The USB microphone is the system default, as MicsListsTheInputs shows, yet with no mic or
  // micRanking configured the built-in one is taken.
  EXPECT_EQ(rec[0]["device"], "Built-in Microphone");
  EXPECT_EQ(rec[0]["transport"], "built-in");
  EXPECT_EQ(rec[0]["context"], Json::object());
  EXPECT_EQ(engine.startedUids, std::vector<std::string>{"mic-internal"});
  EXPECT_EQ(cuesPlayed(), std::vector<std::string>{"start"});

  speak(1.0);
  loop.advance(1.0);
  EXPECT_FALSE(out.events("level").empty());
  // The RMS of a constant signal is the signal's own value. The tolerance covers the step from
  // float to double.
  EXPECT_NEAR(out.events("level")[0]["rms"].get<double>(), 0.3, 1e-6);

  EXPECT_EQ(handle({{"cmd", "stop"}})["ok"], true);
  auto stopped = out.events("stopped");
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(stopped[0]["source"], "ui");
  // With the engine "none" the transcript is there once the stop has been handled, with no time
  // passed, hence asrMs 0 and empty text and language.
  auto transcript = out.events("transcript");
  ASSERT_EQ(transcript.size(), 1u);
  EXPECT_EQ(transcript[0]["engine"], "none");
  EXPECT_EQ(transcript[0]["text"], "");
  EXPECT_EQ(transcript[0]["language"], "");
  EXPECT_EQ(transcript[0]["asrMs"], 0);
  // The duration follows the virtual clock, which moved by exactly 1 s, while speechMs below
  // counts the samples that were delivered.
  EXPECT_EQ(transcript[0]["durationMs"], 1000);
  // A buffer of 512 frames at 48 kHz makes 170.67 samples at 16 kHz, cut to 170. 93 buffers give
  // 15810 samples, and the integer division turns them into 988 ms, not 1000.
  EXPECT_EQ(transcript[0]["speechMs"], 93 * 170 * 1000 / 16000);
  EXPECT_NEAR(transcript[0]["peakLevel"].get<double>(), 0.3, 1e-6);
  EXPECT_EQ(transcript[0]["audioPath"], dir.path() + "/" + id + ".wav");
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/" + id + ".wav"));
  EXPECT_FALSE(transcript[0].contains("selection"));
  EXPECT_EQ(cuesPlayed(), (std::vector<std::string>{"start", "stop"}));
  EXPECT_FALSE(engine.running);
}

// The audioDir is the same as in StartAndStopByCommand, which does get a file. The difference is
// the engine, which is left at its default here instead of "none".
TEST_F(Dictation, NoAudioFileWithoutKeepAudioForTheSpeechEngine) {
  configure({{"audioDir", dir.path()}});
  handle({{"cmd", "start"}});
  speak(0.5);
  handle({{"cmd", "stop"}});
  auto transcript = out.events("transcript");
  ASSERT_EQ(transcript.size(), 1u);
  EXPECT_FALSE(transcript[0].contains("audioPath"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(Dictation, TooShortHeldRecordingPlaysNoCue) {
  configure({});
  helper->begin(Mode::dictation, true, "hotkey");
  loop.advance(0.1);
  helper->cancel("too-short");
  // Time goes on after the cancel so that a start cue still waiting for the minimum hold would get
  // its chance to play and fail the test.
  loop.advance(1.0);
  EXPECT_EQ(names(), (std::vector<std::string>{"recording", "cancelled"}));
  EXPECT_EQ(out.events("cancelled")[0]["reason"], "too-short");
  EXPECT_TRUE(cuesPlayed().empty());
}

// The start cue of a held recording waits for minHoldMs: at 390 ms there is none, at 410 ms it has
// played. That wait is what keeps a too short press silent.
TEST_F(Dictation, HeldRecordingPlaysTheStartCueAfterMinHold) {
  configure({{"minHoldMs", 400}});
  helper->begin(Mode::dictation, true, "hotkey");
  loop.advance(0.39);
  EXPECT_TRUE(cuesPlayed().empty());
  loop.advance(0.02);
  EXPECT_EQ(cuesPlayed(), std::vector<std::string>{"start"});
}

// With a limit of 180 s the checks fall at 119.99, 120.01, 179.99 and 180.01 s: the warning comes
// in the second step and the stop in the last. With 120 s they fall at 59.99, 60.01, 119.99 and
// 120.01 s, and there is a stop but no warning, although 60 s were left at one point.
TEST_F(Dictation, LimitWarningAndStop) {
  struct Case {
    double maxSec;
    bool warns;
  };
  for (Case c : {Case{180, true}, Case{120, false}}) {
    configure({{"maxRecordingSec", c.maxSec}});
    handle({{"cmd", "start"}});
    loop.advance(c.maxSec - 60 - 0.01);
    EXPECT_TRUE(out.events("limitWarning").empty());
    loop.advance(0.02);
    EXPECT_EQ(out.events("limitWarning").size(), c.warns ? 1u : 0u) << c.maxSec;
    if (c.warns) {
      EXPECT_EQ(out.events("limitWarning")[0]["secondsLeft"], 60);
    }
    loop.advance(59.98);
    EXPECT_TRUE(out.events("stopped").empty());
    loop.advance(0.02);
    auto stopped = out.events("stopped");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0]["source"], "limit");
    // Events pile up in out, so without this the second case would still count the warning and the
    // stop of the first.
    out.clear();
  }
}

TEST_F(Dictation, HostDurationsSaturate) {
  struct Case {
    Json maxSec;
    bool stopsAtOnce;
  };
  // Huge limits mean "no limit in practice"; zero and negative ones end the recording at once.
  for (const Case& c : {Case{1e10, false}, Case{9.3e9, false}, Case{1e308, false}, Case{0, true}, Case{-5, true}}) {
    SCOPED_TRACE(c.maxSec.dump());
    configure({{"maxRecordingSec", c.maxSec}, {"minHoldMs", c.maxSec}});
    handle({{"cmd", "start"}});
    loop.advance(0.001);
    EXPECT_EQ(out.events("stopped").size(), c.stopsAtOnce ? 1u : 0u);
    if (!c.stopsAtOnce) {
      // A year of virtual time passes with neither stop nor warning, so a huge limit has not
      // wrapped round to a near or past moment.
      loop.advance(3600.0 * 24 * 365);
      EXPECT_TRUE(out.events("stopped").empty());
      EXPECT_TRUE(out.events("limitWarning").empty());
      handle({{"cmd", "stop"}});
    }
    // Each case ends with exactly one stop. Its source tells the limit's stop from the one sent by
    // the command above.
    auto stopped = out.events("stopped");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0]["source"], c.stopsAtOnce ? "limit" : "ui");
    out.clear();
  }
}

TEST_F(Dictation, AHugeMinHoldNeverPlaysTheStartCueAndZeroPlaysItAtOnce) {
  // The recording limit is raised as well, since a limit reached during the simulated year would
  // end the recording before the cue could be judged.
  configure({{"minHoldMs", 1e308}, {"maxRecordingSec", 1e308}});
  helper->begin(Mode::dictation, true, "hotkey");
  loop.advance(3600.0 * 24 * 365);
  EXPECT_TRUE(cuesPlayed().empty());
  helper->cancel("ui");
  configure({{"minHoldMs", -1}});
  // The player keeps its earlier entries, including whatever the cancel above added, so the new
  // cue is counted from here. A minimum hold of -1 acts like no wait at all.
  const size_t before = cuesPlayed().size();
  helper->begin(Mode::dictation, true, "hotkey");
  loop.advance(0.001);
  ASSERT_EQ(cuesPlayed().size(), before + 1);
  EXPECT_EQ(cuesPlayed().back(), "start");
}

TEST_F(Dictation, AnEmptyAudioDirSavesNothing) {
  configure({{"audioDir", ""}, {"engine", "none"}});
  handle({{"cmd", "start"}});
  speak(0.5);
  // Two seconds is longer than the 1.5 s after which a cancel saves its audio, so only the empty
  // audioDir can be the reason that nothing is written.
  loop.advance(2.0);
  handle({{"cmd", "cancel"}});
  auto cancelled = out.events("cancelled");
  ASSERT_EQ(cancelled.size(), 1u);
  EXPECT_FALSE(cancelled[0].contains("audioPath"));
  // Joining an empty directory with "/" and the id would name a file in the root directory, so
  // that place is checked too.
  EXPECT_FALSE(std::filesystem::exists("/" + cancelled[0]["id"].get<std::string>() + ".wav"));
}

TEST_F(Dictation, StaleTimersDoNothing) {
  configure({{"maxRecordingSec", 180}, {"muteAudio", true}});
  handle({{"cmd", "start"}});
  handle({{"cmd", "stop"}});
  handle({{"cmd", "start"}});
  out.clear();
  // Both recordings began at the same virtual time, so a timer left over from the first would show
  // up as a second warning within these 130 s.
  loop.advance(130);  // the first recording's warning would have fired at 120 s
  EXPECT_EQ(out.events("limitWarning").size(), 1u);  // only the second one's, at 120 s after its start
  handle({{"cmd", "cancel"}});
  out.clear();
  // This goes from 130 to 230 s, past the 180 s limit of the cancelled recording, whose stop must
  // no longer fire.
  loop.advance(100);
  EXPECT_TRUE(out.events().empty());
}

// The output is still audible at 0.17 s and muted at 0.19 s, so the delay lies between the two.
// The stop brings the sound back at once, without any time passing.
TEST_F(Dictation, DucksAfterAShortDelayAndRestores) {
  configure({{"muteAudio", true}});
  handle({{"cmd", "start"}});
  loop.advance(0.17);
  EXPECT_EQ(devices.sinkMuted, std::optional<bool>(false));
  loop.advance(0.02);
  EXPECT_EQ(devices.sinkMuted, std::optional<bool>(true));
  handle({{"cmd", "stop"}});
  EXPECT_EQ(devices.sinkMuted, std::optional<bool>(false));
}

TEST_F(Dictation, UserMutedOutputStaysMuted) {
  configure({{"muteAudio", true}});
  // The output is already muted before the recording begins. The stop must leave it so, because
  // only a mute made by the recording itself is undone.
  devices.sinkMuted = true;
  handle({{"cmd", "start"}});
  loop.advance(1);
  handle({{"cmd", "stop"}});
  EXPECT_EQ(devices.sinkMuted, std::optional<bool>(true));
}

TEST_F(Dictation, PartialsOnlyWhileRecordingAndTheTranscriptFollowsTheEngine) {
  configure({{"locale", "en-GB"}});
  useTranscriber();
  handle({{"cmd", "start"}});
  speak(0.2);
  // 0.2 s gives 18 buffers. Even at 170 samples each, the 16 kHz count used in
  // StartAndStopByCommand, that is 3060 samples and above the bound.
  EXPECT_GT(transcriber->samplesFed, 2000u);
  transcriber->onPartial("hello");
  EXPECT_EQ(out.events("partial").size(), 1u);
  handle({{"cmd", "stop"}});
  // A partial that arrives after the stop is dropped, so the count stays at one, and the
  // transcript waits for the final text.
  transcriber->onPartial("hello world");
  EXPECT_EQ(out.events("partial").size(), 1u);
  EXPECT_TRUE(out.events("transcript").empty());
  // This time between the stop and the delivery is what asrMs reports: 0.25 s becomes 250.
  loop.advance(0.25);
  transcriber->deliver("hello world");
  auto transcript = out.events("transcript");
  ASSERT_EQ(transcript.size(), 1u);
  EXPECT_EQ(transcript[0]["text"], "hello world");
  EXPECT_EQ(transcript[0]["language"], "en-GB");
  EXPECT_EQ(transcript[0]["engine"], "pocketsphinx");
  EXPECT_EQ(transcript[0]["asrMs"], 250);
}

TEST_F(Dictation, DeviceLostStopsTheRecordingButNotWhenIdle) {
  configure({{"mic", "mic-usb"}});
  // A notice while idle must leave no event. The full list of names checked below starts before
  // this line, so it would show one.
  devices.notifyChange();
  loop.runUntilIdle();
  handle({{"cmd", "start"}});
  devices.notifyChange();  // still present: nothing
  loop.runUntilIdle();
  EXPECT_TRUE(out.events("micLost").empty());
  devices.removeSource("mic-usb");
  devices.notifyChange();
  loop.runUntilIdle();
  // The loss is reported before the stop it causes, and the transcript still follows, so what was
  // said up to then is not thrown away.
  EXPECT_EQ(names(), (std::vector<std::string>{"recording", "reply", "micLost", "stopped", "transcript"}));
  EXPECT_EQ(out.events("micLost")[0]["device"], "USB Microphone");
  EXPECT_EQ(out.events("stopped")[0]["source"], "device-lost");
  out.clear();
  // The microphone is still missing here, but no recording depends on it any more, so the notice
  // brings no second micLost.
  devices.notifyChange();
  loop.runUntilIdle();
  EXPECT_TRUE(out.events().empty());
}

TEST_F(Dictation, CancelSavesTheAudioOnlyAfterOneAndAHalfSeconds) {
  // Both the audio and the clock run for secs, so the cases lie on opposite sides of 1.5 s by
  // either measure. The engine is left at its default, with which a normal stop writes no file; a
  // long enough cancel does.
  for (double secs : {2.0, 1.0}) {
    configure({{"audioDir", dir.path()}});
    handle({{"cmd", "start"}});
    const std::string id = out.events("recording").at(0)["id"];
    speak(secs);
    loop.advance(secs);
    handle({{"cmd", "cancel"}});
    auto cancelled = out.events("cancelled");
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(cancelled[0]["reason"], "ui");
    EXPECT_EQ(cancelled[0]["durationMs"], static_cast<int>(secs * 1000));
    EXPECT_EQ(cancelled[0].contains("audioPath"), secs > 1.5) << secs;
    EXPECT_EQ(std::filesystem::exists(dir.path() + "/" + id + ".wav"), secs > 1.5);
    out.clear();
  }
}

TEST_F(Dictation, RecorderFailuresBecomeErrorEvents) {
  configure({});
  devices.sourceList.clear();
  // This goes straight to the helper, since the fixture's handle() puts a request id into the
  // reply and would hide the null.
  helper->handle({{"cmd", "start"}});  // no rid: the reply's id is the recording id, null here
  loop.runUntilIdle();
  auto reply = out.events("reply").at(0);
  EXPECT_EQ(reply["ok"], false);
  EXPECT_TRUE(reply["id"].is_null());
  auto errors = out.events("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["code"], "mic");
  EXPECT_EQ(errors[0]["reason"], "no-device");
  EXPECT_EQ(errors[0]["message"], "No microphone is connected.");
  EXPECT_TRUE(errors[0]["permissions"].is_object());
  // The start cue has already played when the recorder fails, so the cancel cue follows to tell
  // the user that nothing is being recorded.
  EXPECT_EQ(cuesPlayed(), (std::vector<std::string>{"start", "cancel"}));
  EXPECT_EQ(handle({{"cmd", "status"}})["recording"], false);

  out.clear();
  // Assigning to the same object brings the microphones back and keeps its address, which the
  // services hold.
  devices = orlin::testing::FakeAudioDevices::twoMicrophones();
  // A pulseaudio error with this code and text is reported as "busy", not as a missing permission;
  // that reason comes from the microphone probe in the last step. An error from a domain like
  // "elsewhere" becomes "unknown".
  engine.startError = PlatformError{"pulseaudio", 3, "Access denied"};
  handle({{"cmd", "start"}});
  EXPECT_EQ(out.events("error")[0]["reason"], "busy");
  EXPECT_EQ(out.events("error")[0]["device"], "Built-in Microphone");

  out.clear();
  engine.startError = PlatformError{"elsewhere", 9, "odd"};
  handle({{"cmd", "start"}});
  EXPECT_EQ(out.events("error")[0]["reason"], "unknown");

  out.clear();
  probes.microphoneWord = "denied";
  handle({{"cmd", "start"}});
  EXPECT_EQ(out.events("error")[0]["reason"], "permission");
}

TEST_F(Dictation, CommandModeTakesTheSelectionFromTheContext) {
  configure({{"altLanguages", Json::array({"de-DE"})}});
  int copies = 0;
  helper->captureContext = [](bool) { return Json{{"selection", "picked text"}, {"app", "Editor"}}; };
  // Copying is the fallback and answers through a callback. The fake calls it at once, so the text
  // is there by the time of the stop; the counter shows whether the fallback was used at all.
  helper->copySelection = [&](auto done) {
    ++copies;
    done(std::string("copied"));
  };
  handle({{"cmd", "start"}, {"mode", "command"}});
  handle({{"cmd", "stop"}});
  auto transcript = out.events("transcript");
  ASSERT_EQ(transcript.size(), 1u);
  EXPECT_EQ(transcript[0]["selection"], "picked text");
  EXPECT_EQ(transcript[0]["mode"], "command");
  EXPECT_EQ(copies, 0);

  out.clear();
  // With no selection in the context the copied text is used, and one copy is made for this
  // recording. In the first half the context had a selection and the count stayed at 0.
  helper->captureContext = [](bool) { return Json::object(); };
  handle({{"cmd", "start"}, {"mode", "command"}});
  handle({{"cmd", "stop"}});
  EXPECT_EQ(out.events("transcript")[0]["selection"], "copied");
  EXPECT_EQ(copies, 1);
}

// The front application's accessibility tree may take long to answer: "recording" goes out with
// what the window system tells before the tree is read; the transcript has the whole context,
// also when the recording ends before the tree was read.
TEST_F(Dictation, RecordingIsReportedBeforeASlowAccessibilityTreeIsRead) {
  configure({{"engine", "none"}, {"audioDir", dir.path()}});
  // Notes at each read how many "recording" events were already out. A 1 means the event went
  // ahead of the read, and the length of the list is the number of reads.
  std::vector<size_t> recordingsAtRead;
  helper->applicationContext = [] { return Json{{"appName", "Firefox"}}; };
  // The text is filled in only when includeText is true, so "Dear Sir." in the transcript also
  // shows that this recording asked for the text.
  helper->captureContext = [&](bool includeText) {
    recordingsAtRead.push_back(out.events("recording").size());
    return Json{{"appName", "Firefox"}, {"textBefore", includeText ? "Dear Sir." : ""}};
  };
  handle({{"cmd", "start"}, {"mode", "dictation"}});
  EXPECT_EQ(recordingsAtRead, std::vector<size_t>{1});
  EXPECT_EQ(out.events("recording").at(0)["context"], (Json{{"appName", "Firefox"}}));
  handle({{"cmd", "stop"}});
  const Json whole = {{"appName", "Firefox"}, {"textBefore", "Dear Sir."}};
  EXPECT_EQ(out.events("transcript").at(0)["context"], whole);

  // Start and stop before the loop runs the read: the stop reads it first.
  out.clear();
  helper->handle({{"cmd", "start"}, {"rid", 1}});
  helper->handle({{"cmd", "stop"}, {"rid", 2}});
  loop.runUntilIdle();
  // Two reads for two recordings: the one brought forward by the stop is not done again when the
  // loop runs afterwards.
  EXPECT_EQ(recordingsAtRead.size(), 2u);
  EXPECT_EQ(out.events("transcript").at(0)["context"], whole);
}

// A second start is answered with ok and the id of the running recording, and no new "recording"
// event goes out. Likewise a stop or cancel with nothing to end replies ok but sends no event of
// its own, so the counts below stay at one and zero.
TEST_F(Dictation, StartWhileRecordingKeepsTheRecording) {
  configure({});
  helper->handle({{"cmd", "start"}});
  helper->handle({{"cmd", "start"}});
  loop.runUntilIdle();
  const std::string id = out.events("recording").at(0)["id"];
  auto replies = out.events("reply");
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[1]["ok"], true);
  EXPECT_EQ(replies[1]["id"], id);
  EXPECT_EQ(out.events("recording").size(), 1u);
  EXPECT_EQ(handle({{"cmd", "stop"}}, "s1")["ok"], true);
  EXPECT_EQ(handle({{"cmd", "stop"}}, "s2")["ok"], true);
  EXPECT_EQ(handle({{"cmd", "cancel"}}, "c")["ok"], true);
  EXPECT_EQ(out.events("stopped").size(), 1u);
  EXPECT_TRUE(out.events("cancelled").empty());
}

TEST_F(Dictation, SimulatedRecordingFromAFile) {
  configure({});
  // One second of mono sound: 44100 frames make 10 buffers of 4096 and a rest of 3140, hence the
  // 11 level events below. They come before the reply, so the whole file is fed while the command
  // is handled.
  orlin::testing::FakeAudioFiles::File file{{44100, 1}, std::vector<float>(44100, 0.2f)};
  files.files["/audio/a.wav"] = file;
  auto reply = handle({{"cmd", "simulateRecording"}, {"path", "/audio/a.wav"}, {"device", "Mic"}});
  ASSERT_EQ(reply["ok"], true);
  EXPECT_EQ(names(), (std::vector<std::string>{"recording", "level", "level", "level", "level", "level", "level",
                                               "level", "level", "level", "level", "level", "reply"}));
  auto rec = out.events("recording")[0];
  EXPECT_EQ(rec["source"], "test");
  EXPECT_EQ(rec["device"], "Mic");
  EXPECT_EQ(rec["transport"], "file");
  loop.advance(0.2);
  EXPECT_EQ(out.events("stopped")[0]["source"], "test");
  auto transcript = out.events("transcript");
  ASSERT_EQ(transcript.size(), 1u);
  // Each buffer is cut to whole 16 kHz samples: 10 times 1486 and once 1139 make 15999, one short
  // of a second, and the division gives 999 ms.
  EXPECT_EQ(transcript[0]["speechMs"], 1000 - 1);  // 10 whole 4096-frame buffers and a short one

  out.clear();
  reply = handle({{"cmd", "simulateRecording"}, {"path", "/audio/missing.wav"}});
  EXPECT_EQ(reply["ok"], false);
  auto errors = out.events("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["code"], "file");
  // A failed start must not leave the timed stop of a simulated recording behind, so time passes
  // before the check.
  loop.advance(1);
  EXPECT_TRUE(out.events("stopped").empty());
  EXPECT_EQ(handle({{"cmd", "status"}})["recording"], false);
}

TEST_F(Dictation, SimulatedRecordingRefusedWhileRecording) {
  configure({});
  handle({{"cmd", "start"}});
  out.clear();
  EXPECT_EQ(handle({{"cmd", "simulateRecording"}, {"path", "/x.wav"}})["ok"], false);
  // The refusal is told in the reply alone: no error event goes out and the running recording is
  // not stopped.
  EXPECT_EQ(names(), std::vector<std::string>{"reply"});
}

TEST_F(Dictation, SimulateUsesTheConfiguredShortcuts) {
  configure({{"hotkeys", {{"pushToTalk", Json::array({"fn"})}}}});
  // The command takes the keys held before and now. Going from none to "fn" is a press and starts
  // the recording; the reverse below is the release that stops it.
  auto reply = handle({{"cmd", "simulate"}, {"before", Json::array()}, {"now", Json::array({"fn"})}});
  EXPECT_EQ(reply["recording"], true);
  EXPECT_EQ(reply["mode"], "dictation");
  EXPECT_EQ(out.events("recording").at(0)["source"], "hotkey");
  loop.advance(1);
  reply = handle({{"cmd", "simulate"}, {"before", Json::array({"fn"})}, {"now", Json::array()}}, "r2");
  EXPECT_EQ(reply["recording"], false);
  EXPECT_EQ(out.events("stopped").at(0)["source"], "hotkey");
}

TEST_F(Dictation, MicsListsTheInputs) {
  auto reply = handle({{"cmd", "mics"}});
  ASSERT_EQ(reply["devices"].size(), 2u);
  // The whole object is compared, so a field added to the reply's devices has to be added here
  // too.
  EXPECT_EQ(reply["devices"][0], (Json{{"uid", "mic-usb"}, {"name", "USB Microphone"}, {"transport", "usb"}, {"isDefault", true}}));
  EXPECT_EQ(reply["devices"][1]["transport"], "built-in");
}

TEST_F(Dictation, ConfigureSetsRankingAndCues) {
  configure({{"micRanking", Json::array({"mic-usb"})}, {"soundVolume", 0.25}});
  handle({{"cmd", "start"}});
  EXPECT_EQ(out.events("recording")[0]["device"], "USB Microphone");
  ASSERT_EQ(player.played.size(), 1u);
  EXPECT_FLOAT_EQ(player.played[0].second, 0.25f);
  handle({{"cmd", "cancel"}});
  player.played.clear();
  // A cue map with a non-string value loads nothing at all.
  configure({{"cues", {{"start", "/cues/start.wav"}, {"stop", 3}}}});
  handle({{"cmd", "start"}});
  EXPECT_TRUE(player.played.empty());
  handle({{"cmd", "cancel"}});
  // The helper function puts the full cue map back, so the silence now comes from the sounds
  // setting and not from the broken map above.
  configure({{"sounds", false}});
  handle({{"cmd", "start"}});
  EXPECT_TRUE(player.played.empty());
}

TEST_F(Dictation, ShutdownCancelsWithoutEventsAndRestoresTheOutput) {
  configure({{"muteAudio", true}});
  handle({{"cmd", "start"}});
  // Half a second is past the ducking delay, so the output is really muted when the shutdown comes
  // and there is something to restore.
  loop.advance(0.5);
  EXPECT_EQ(devices.sinkMuted, std::optional<bool>(true));
  out.clear();
  helper->shutdown();
  loop.runUntilIdle();
  EXPECT_TRUE(out.events().empty());
  EXPECT_FALSE(engine.running);
  EXPECT_EQ(devices.sinkMuted, std::optional<bool>(false));
  EXPECT_FALSE(helper->recordingId.has_value());
}

}  // namespace
