// The recorder on the real PulseAudio backends: capture on its own thread, levels handed to the
// main loop, device loss from the server's change notices.
#include "audio/recorder.h"
#include "platform/linux/pulse/pulse_capture.h"
#include "platform/linux/pulse/pulse_devices.h"
#include "platform/linux/services/sndfile_files.h"
#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orlin {
namespace {

using testing::PulseServer;

// Runs the recorder with the real PulseAudio devices, capture engine and file reader on a private
// server. The fixture registers the devices with the static Devices class for the length of each
// test. Levels and device loss reach the recorder's callbacks through the main loop, so the tests
// have to keep calling pump while they wait.
struct RecorderPulse : ::testing::Test {
  PulseServer pulse;
  testing::TempDir dir;
  MainLoop loop;
  // Created in SetUp and not as a plain member, so that it comes into being after the process has
  // been pointed at the private server.
  std::unique_ptr<platform::PulseAudioDevices> devices;
  platform::PulseAudioEngine engine;
  platform::SndfileAudioFiles files;

  void SetUp() override {
    ASSERT_TRUE(pulse.ok()) << pulse.error();
    pulse.exportToThisProcess();
    devices = std::make_unique<platform::PulseAudioDevices>();
    Devices::setPlatform(devices.get());
  }
  // Devices keeps a bare pointer, which has to be cleared before the devices member is destroyed.
  void TearDown() override { Devices::setPlatform(nullptr); }

  // Runs the loop's posted work until `done` or `seconds` pass.
  template <typename Pred>
  bool pump(Pred done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the deadline, so one that already holds succeeds even with no
    // time left.
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      loop.runUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
};

TEST_F(RecorderPulse, RecordsLevelsAndSamples) {
  const std::string wav = dir.path() + "/speech.wav";
  ASSERT_TRUE(PulseServer::makeSpeechWav("one two three four five", wav));
  ASSERT_TRUE(pulse.waitForMicrophone());
  Recorder recorder(loop, &engine, &files);
  std::vector<float> levels;
  recorder.onLevel = [&](float l) { levels.push_back(l); };
  RecorderConfig config;
  config.engine = "none";
  // start() returns an error or nothing, so false means that recording has begun.
  ASSERT_FALSE(recorder.start(config));
  EXPECT_EQ(recorder.deviceUID(), PulseServer::kMicrophone);
  auto player = pulse.startPlayingIntoMicrophone(wav);
  EXPECT_TRUE(pump([&] { return player.wait(0) != -1; }, 60));
  // The condition never holds, so this runs the loop for the full 0.3 s and lets the last audio
  // and levels through; its result is of no interest.
  pump([] { return false; }, 0.3);
  std::optional<RecordingResult> result;
  recorder.stop(dir.path() + "/out.wav", [&](RecordingResult r) { result = r; });
  // With the engine "none" there is no transcript to wait for, so the result has to be there as
  // soon as stop() returns.
  ASSERT_TRUE(result);
  EXPECT_GT(result->speechMs, 300);
  EXPECT_GT(result->peakLevel, 0.02f);
  EXPECT_TRUE(result->audioPath);
  EXPECT_GT(levels.size(), 10u);
  // Levels come at most about 30 times a second.
  EXPECT_LT(levels.size(), static_cast<size_t>(result->durationMs / 33 + 2));
}

TEST_F(RecorderPulse, ReportsTheLossOfItsMicrophone) {
  ASSERT_TRUE(pulse.waitForMicrophone());
  Recorder recorder(loop, &engine, &files);
  std::vector<std::string> lost;
  recorder.onDeviceLost = [&](const std::string& name) { lost.push_back(name); };
  ASSERT_FALSE(recorder.start({}));
  ASSERT_TRUE(pulse.unloadMicrophone());
  ASSERT_TRUE(pump([&] { return !lost.empty(); }, 15));
  EXPECT_EQ(lost[0], PulseServer::kMicrophoneName);
  EXPECT_FALSE(recorder.cancel(std::nullopt));
}

}  // namespace
}  // namespace orlin
