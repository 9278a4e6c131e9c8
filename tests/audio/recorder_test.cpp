// The recorder against fake devices, capture and files, in virtual time.
#include "audio/recorder.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_audio.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orlin {
namespace {

using testing::FakeAudioDevices;
using testing::FakeAudioEngine;
using testing::FakeAudioFiles;
using testing::FakeTranscriber;

// Drives the recorder by hand: the tests push buffers through the fake engine, move the virtual
// clock and run the loop, then look at the callbacks' records and the result. Devices is static,
// so SetUp registers the fake devices and clears the ranking for each test, and TearDown takes the
// pointer out again. Device notices take effect only once the loop has run, and with a live
// transcriber the result comes only after its final text.
struct RecorderTest : ::testing::Test {
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  MainLoop loop{clock};
  FakeAudioDevices devices = FakeAudioDevices::twoMicrophones();
  FakeAudioEngine engine;
  FakeAudioFiles files;
  // Declared after the loop, engine and files it uses, so it is built after them and destroyed
  // before them.
  Recorder recorder{loop, &engine, &files};
  std::vector<float> levels;
  std::vector<std::string> lost;
  std::vector<std::string> logs;
  testing::TempDir dir;

  void SetUp() override {
    Devices::setPlatform(&devices);
    Devices::setRanking({});
    recorder.onLevel = [this](float l) { levels.push_back(l); };
    recorder.onDeviceLost = [this](const std::string& n) { lost.push_back(n); };
    recorder.log = [this](const std::string& l) { logs.push_back(l); };
  }
  void TearDown() override { Devices::setPlatform(nullptr); }

  RecordingResult stopNow(std::optional<std::string> path = std::nullopt) {
    RecordingResult out;
    int calls = 0;
    recorder.stop(path, [&](RecordingResult r) {
      out = std::move(r);
      ++calls;
    });
    // The callback must have run exactly once before stop() returned, so this helper suits only
    // recordings without a pending transcriber.
    EXPECT_EQ(calls, 1);
    return out;
  }
};

TEST_F(RecorderTest, StartErrorsAndTheirClassification) {
  devices.sourceList.clear();
  auto error = recorder.start({});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, "orlin");
  EXPECT_EQ(error->code, 1);
  EXPECT_EQ(error->description, "No microphone is connected.");
  EXPECT_EQ(Recorder::failure(*error), MicFailure::noDevice);
  EXPECT_FALSE(recorder.active());

  // Assigned in place, so the address given to Devices::setPlatform stays valid.
  devices = FakeAudioDevices::twoMicrophones();
  // A sample rate of 0 counts as having no usable input, although a microphone is listed.
  engine.format = {0, 1};
  error = recorder.start({});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->description, "No microphone input is available.");
  // The device's name is already set although the start failed at its format.
  EXPECT_EQ(recorder.deviceName(), "Built-in Microphone");

  engine.format = {48000, 2};
  engine.startError = PlatformError{"pulseaudio", 6, "Connection refused"};
  error = recorder.start({});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, "pulseaudio");
  EXPECT_EQ(Recorder::failure(*error), MicFailure::busy);
  EXPECT_EQ(Recorder::failure({"elsewhere", 1, ""}), MicFailure::unknown);
  EXPECT_EQ(Recorder::failure({"orlin", 3, ""}), MicFailure::busy);
  devices.sourceList.clear();
  // The same error was unknown above; failure() also takes into account whether a microphone is
  // connected at the time of the call.
  EXPECT_EQ(Recorder::failure({"elsewhere", 1, ""}), MicFailure::noDevice);
}

TEST_F(RecorderTest, AbsentDeviceFallsBackToTheBuiltInMicrophone) {
  RecorderConfig config;
  config.deviceUID = "gone";
  ASSERT_FALSE(recorder.start(config));
  EXPECT_EQ(recorder.deviceName(), "Built-in Microphone");
  EXPECT_EQ(recorder.deviceTransport(), "built-in");
  // The fallback is opened by its own id.
  EXPECT_EQ(engine.startedUids.back(), "mic-internal");
}

TEST_F(RecorderTest, DeviceThatCannotBeSelectedIsLoggedAndTheDefaultUsed) {
  // The format query fails for the chosen device but answers for the default.
  FakeAudioEngine picky;
  picky.formatErrorFor["mic-internal"] = PlatformError{"pulseaudio", 5, "No such entity"};
  Recorder r(loop, &picky, &files);
  r.log = [this](const std::string& l) { logs.push_back(l); };
  ASSERT_FALSE(r.start({}));
  ASSERT_EQ(logs.size(), 1u);
  // The number at the end is the code of the PlatformError set above.
  EXPECT_EQ(logs[0], "could not select input device Built-in Microphone: 5");
  EXPECT_EQ(picky.startedUids.back(), "");
  r.cancel(std::nullopt);
}

TEST_F(RecorderTest, LevelsAreThrottledAndSpeechCountsWholeBuffers) {
  RecorderConfig config;
  config.engine = "none";
  ASSERT_FALSE(recorder.start(config));
  // Three loud buffers among quiet ones, 10 ms apart in time.
  for (int i = 0; i < 10; ++i) {
    // Loud for i = 0, 3 and 6; the second condition leaves out 9, which would be a fourth.
    engine.deliver(i % 3 == 0 && i < 9 ? 0.5f : 0.001f);
    loop.advance(0.010);
  }
  // At most one level per 33 ms: at 0, 40 and 80 ms.
  EXPECT_EQ(levels.size(), 3u);
  auto result = stopNow();
  // Each buffer has 512 frames at 48 kHz, which is 170 whole frames at 16 kHz. Three make 510, and
  // 510 × 1000 / 16000 is 31.875, cut to 31.
  EXPECT_EQ(result.speechMs, 3 * 170 * 1000 / 16000);
  EXPECT_EQ(result.speechMs, 31);
  EXPECT_EQ(result.engine, "none");
  EXPECT_EQ(result.language, "");
  // Ten steps of 10 ms on the virtual clock; the audio delivered would come to about 107 ms, so
  // the duration follows the clock and not the samples.
  EXPECT_EQ(result.durationMs, 100);
  EXPECT_FLOAT_EQ(result.peakLevel, 0.5f);
  EXPECT_FALSE(recorder.active());
  EXPECT_FALSE(engine.running);
}

TEST_F(RecorderTest, StopWritesEvenAShortRecordingCancelKeepsOnlyMoreThanOneSecond) {
  ASSERT_FALSE(recorder.start({}));
  for (int i = 0; i < 5; ++i) engine.deliver(0.1f);  // 53 ms (the resampler holds back its first block)
  auto result = stopNow(dir.path() + "/short.wav");
  EXPECT_EQ(result.audioPath, dir.path() + "/short.wav");
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/short.wav"));

  ASSERT_FALSE(recorder.start({}));
  // 90 × 512 frames / 48000 is 0.96 s, and the 110 buffers below make 1.17 s. The virtual clock
  // isn't moved here, so the one-second limit has to go by the audio received.
  for (int i = 0; i < 90; ++i) engine.deliver(0.1f);  // 0.96 s
  EXPECT_EQ(recorder.cancel(dir.path() + "/c1.wav"), std::nullopt);
  ASSERT_FALSE(recorder.start({}));
  for (int i = 0; i < 110; ++i) engine.deliver(0.1f);  // 1.17 s
  EXPECT_EQ(recorder.cancel(dir.path() + "/c2.wav"), dir.path() + "/c2.wav");
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/c1.wav"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/c2.wav"));
}

TEST_F(RecorderTest, FailedWavWriteIsLoggedAndReportsNoPath) {
  ASSERT_FALSE(recorder.start({}));
  for (int i = 0; i < 5; ++i) engine.deliver(0.1f);
  // The parent folders don't exist, so the write fails, yet stop() must still deliver its result.
  auto result = stopNow(dir.path() + "/no/such/dir.wav");
  EXPECT_FALSE(result.audioPath);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].rfind("wav write failed: ", 0), 0u);
}

TEST_F(RecorderTest, DeviceLossOnlyForTheRecordingsOwnDevice) {
  RecorderConfig config;
  config.deviceUID = "mic-usb";
  ASSERT_FALSE(recorder.start(config));
  devices.notifyChange();
  // Without running the loop the notice would not have been handled yet, and the empty list would
  // prove nothing.
  loop.runUntilIdle();
  EXPECT_TRUE(lost.empty());
  devices.removeSource("mic-usb");
  devices.notifyChange();
  loop.runUntilIdle();
  EXPECT_EQ(lost, std::vector<std::string>{"USB Microphone"});
  devices.notifyChange();
  loop.runUntilIdle();
  EXPECT_EQ(lost.size(), 2u);  // once per change while the recording runs
  recorder.cancel(std::nullopt);
  devices.notifyChange();
  loop.runUntilIdle();
  EXPECT_EQ(lost.size(), 2u);
  // Cancelling has to unregister the recorder's observer, not merely ignore later notices.
  EXPECT_TRUE(devices.observers.empty());
}

TEST_F(RecorderTest, TranscriberIsFedAndFinishedWithTheChosenLanguage) {
  std::shared_ptr<FakeTranscriber> live;
  std::string chosen = "de-DE";
  recorder.setTranscribers(
      [&](const RecorderConfig&) {
        live = std::make_shared<FakeTranscriber>();
        // The language is handed over as a function, so it can still change after the start and is
        // read when the recording finishes.
        return LiveTranscription{live, [&] { return chosen; }};
      },
      "pocketsphinx");
  RecorderConfig config;
  config.alternates = {"de-DE"};
  ASSERT_FALSE(recorder.start(config));
  for (int i = 0; i < 30; ++i) engine.deliver(0.2f);
  // 30 buffers are 15360 frames, about 5120 samples at 16 kHz; the lower limit leaves room for the
  // resampler's delay.
  EXPECT_GT(live->samplesFed, 4000u);
  std::optional<RecordingResult> result;
  recorder.stop(std::nullopt, [&](RecordingResult r) { result = r; });
  // stop() holds the result back until the transcriber delivers its text.
  EXPECT_FALSE(result);
  loop.advance(0.5);
  live->deliver("hallo welt");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "hallo welt");
  EXPECT_EQ(result->language, "de-DE");
  EXPECT_EQ(result->engine, "pocketsphinx");
  // The half second that passed on the virtual clock between stop() and the delivered text.
  EXPECT_EQ(result->asrMs, 500);

  chosen = "";
  ASSERT_FALSE(recorder.start(config));
  result.reset();
  recorder.stop(std::nullopt, [&](RecordingResult r) { result = r; });
  live->deliver("hello");
  // An empty choice falls back to the configuration's language, here its default.
  EXPECT_EQ(result->language, "en-US");

  config.engine = "none";
  // Cleared so that a call of the factory would show as a new transcriber.
  live.reset();
  ASSERT_FALSE(recorder.start(config));
  EXPECT_FALSE(live);  // no transcriber for another engine
  recorder.cancel(std::nullopt);
}

TEST_F(RecorderTest, FileReplayReportsEveryBuffer) {
  files.files["/a.wav"] = {{48000, 2}, std::vector<float>(2 * 10000, 0.25f)};
  ASSERT_FALSE(recorder.startFromFile("/a.wav", {}));
  EXPECT_TRUE(recorder.active());
  // No virtual time passes during the replay, so the 33 ms limit on live levels would have let
  // only one through.
  EXPECT_EQ(levels.size(), 3u);  // 4096 + 4096 + 1808 frames
  auto result = stopNow();
  // Each block is converted to whole 16 kHz frames on its own: 4096 / 3 gives 1365 and 1808 / 3
  // gives 602. The sum of 3332 makes 208 ms.
  EXPECT_EQ(result.speechMs, (1365 + 1365 + 602) * 1000 / 16000);
  auto error = recorder.startFromFile("/missing.wav", {});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, "file");
}

}  // namespace
}  // namespace orlin
