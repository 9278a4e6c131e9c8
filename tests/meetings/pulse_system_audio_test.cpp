// The system audio tap and the recording clients against a private PulseAudio server.
#include "platform/linux/pulse/pulse_capture.h"
#include "platform/linux/pulse/pulse_system_audio.h"
#include "meetings/audio_processes.h"
#include "meetings/mono_converter.h"
#include "tests/support/child_process.h"
#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

namespace orlin {
namespace {

using testing::ChildProcess;
using testing::PulseServer;
using Clock = std::chrono::steady_clock;

// Polls every 20 ms against a monotonic clock. The check after the loop counts a condition that
// became true during the last sleep, and means done runs at least once even when seconds is 0.
bool waitUntil(const std::function<bool()>& done, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// Filled by the tap's callback while the test body reads it, so the plain fields belong to the
// mutex. stopped and afterStop are atomics because take uses them before it locks.
struct TapRecording {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  size_t buffers = 0;
  size_t frames = 0;
  // Starts at the largest size_t so that the first buffer's count replaces it.
  size_t minFrames = SIZE_MAX, maxFrames = 0;
  float loudest = 0;
  platform::AudioFormat format;
  std::atomic<bool> stopped{false};
  std::atomic<int> afterStop{0};

  void take(const platform::AudioBuffer& b) {
    if (stopped) ++afterStop;
    std::lock_guard guard(mutex);
    threads.insert(std::this_thread::get_id());
    ++buffers;
    frames += b.frames;
    minFrames = std::min(minFrames, b.frames);
    maxFrames = std::max(maxFrames, b.frames);
    format = b.format;
    // Other sample types still count as buffers and frames but leave loudest alone. An empty
    // buffer is skipped because n would be 0 and the mean would divide by it.
    if (b.type == platform::SampleType::Float32 && b.frames > 0) {
      float sum = 0;
      const size_t n = b.frames * static_cast<size_t>(b.format.channels);
      for (size_t i = 0; i < n; ++i) sum += b.floats()[i] * b.floats()[i];
      // loudest is the highest root mean square of a single buffer, not a sample peak: 960 stereo
      // frames average 1920 squares before the root.
      loudest = std::max(loudest, std::sqrt(sum / static_cast<float>(n)));
    }
  }
};

class PulseSystemAudioTest : public ::testing::Test {
 protected:
  // audio is constructed before this runs, so it has to look up the server when it is used. A
  // failed assertion here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(pulse.ok()) << pulse.error();
    pulse.exportToThisProcess();
    ASSERT_TRUE(PulseServer::makeSpeechWav("the quarterly numbers look good", dir.path() + "/speech.wav"));
  }
  PulseServer pulse;
  testing::TempDir dir;
  platform::PulseSystemAudio audio;
};

TEST_F(PulseSystemAudioTest, TapRecordsWhatTheSpeakersPlayOnOneThreadInTwentyMillisecondBuffers) {
  TapRecording rec;
  auto tap = audio.makeTap();
  // start returns an error or nothing, so false means success. The tap runs before playback begins
  // so that the speech cannot be over before it listens.
  ASSERT_FALSE(tap->start([&](const platform::AudioBuffer& b) { rec.take(b); }, nullptr));
  ASSERT_TRUE(pulse.playToSpeakers(dir.path() + "/speech.wav"));
  // The predicate locks because the tap's thread is still writing to rec.
  ASSERT_TRUE(waitUntil([&] { std::lock_guard g(rec.mutex); return rec.loudest > 0.01f; }, 20));
  tap->stop();
  // Set only after stop has returned: a buffer delivered during stop is allowed, one that arrives
  // later is counted. The 200 ms that follow would have room for ten buffers of 20 ms.
  rec.stopped = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(rec.afterStop, 0);
  std::lock_guard guard(rec.mutex);
  EXPECT_EQ(rec.threads.size(), 1u);
  EXPECT_GT(rec.format.sampleRate, 0);
  // A fiftieth of a second: at 48000 Hz this is 960 frames. Only the maximum is compared, so a
  // shorter buffer is no failure.
  EXPECT_EQ(rec.maxFrames, static_cast<size_t>(rec.format.sampleRate / 50));
  tap->stop();
}

TEST_F(PulseSystemAudioTest, StopBeforeStartAndTwiceIsHarmless) {
  auto tap = audio.makeTap();
  tap->stop();
  tap->stop();
  ASSERT_FALSE(tap->start([](const platform::AudioBuffer&) {}, nullptr));
  tap->stop();
  tap->stop();
}

TEST_F(PulseSystemAudioTest, NoOutputDevice) {
  int status = -1;
  // With the null sink unloaded the server still answers but has no output to tap, which must give
  // a different error from an unreachable server.
  pulse.pactl({"unload-module", "module-null-sink"}, &status);
  ASSERT_EQ(status, 0);
  auto tap = audio.makeTap();
  auto error = tap->start([](const platform::AudioBuffer&) {}, nullptr);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, "orlin.meeting");
  EXPECT_EQ(error->code, -1);
  EXPECT_EQ(error->description, "Finding the output device failed (-1)");
}

TEST_F(PulseSystemAudioTest, NoServer) {
  // Replaces the address exported by SetUp with a socket path where nothing listens.
  setenv("PULSE_SERVER", ("unix:" + dir.path() + "/nothing-here").c_str(), 1);
  auto tap = audio.makeTap();
  auto error = tap->start([](const platform::AudioBuffer&) {}, nullptr);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, "orlin.meeting");
  // rfind from position 0 tests for a prefix, which leaves the number in the parentheses open.
  EXPECT_EQ(error->description.rfind("Creating the system audio tap failed (", 0), 0u) << error->description;
  // No value means the clients could not be determined, which differs from an empty list. In that
  // state anyInputRunning answers true, and inputUsers has no value either.
  EXPECT_FALSE(audio.recordingClients());
  EXPECT_TRUE(audio.anyInputRunning());
  EXPECT_FALSE(AudioProcesses::inputUsers(&audio, getpid(), getppid()));
  // The environment belongs to the whole process, so the change would outlast this fixture.
  pulse.exportToThisProcess();
}

TEST_F(PulseSystemAudioTest, RecordingClientsAreTheProcessesRecordingInput) {
  ASSERT_TRUE(pulse.waitForMicrophone());
  auto before = audio.recordingClients();
  ASSERT_TRUE(before);
  EXPECT_TRUE(before->empty());
  EXPECT_FALSE(audio.anyInputRunning());

  // The tap (a recording of an output's monitor) is no audio input.
  auto tap = audio.makeTap();
  ASSERT_FALSE(tap->start([](const platform::AudioBuffer&) {}, nullptr));

  ChildProcess::Options options;
  options.env = pulse.env();
  options.quiet = true;
  ChildProcess parec({"parec", "-d", PulseServer::kMicrophone, "/dev/null"}, options);
  ASSERT_TRUE(parec.started());
  // The tap is already running here, so exactly one user also shows that the tap is not counted.
  // The name is "pacat" because parec is the same program under another name.
  ASSERT_TRUE(waitUntil([&] {
    auto users = AudioProcesses::inputUsers(&audio, getpid(), getppid());
    return users && users->size() == 1 && (*users)[0].pid == parec.pid() && (*users)[0].bundleId == "pacat";
  }, 15));
  EXPECT_TRUE(audio.anyInputRunning());

  // This process recording the microphone is a client, but never one of the call's users.
  platform::PulseAudioEngine engine;
  platform::CaptureRequest request;
  request.framesPerBuffer = 2048;
  request.onBuffer = [](const platform::AudioBuffer&) {};
  auto own = engine.startCapture(std::move(request));
  ASSERT_TRUE(own);
  // parec is still recording, so the list can hold several clients and has to be searched for this
  // process.
  ASSERT_TRUE(waitUntil([&] {
    auto clients = audio.recordingClients();
    if (!clients) return false;
    for (const auto& c : *clients) if (c.pid == getpid()) return true;
    return false;
  }, 10));
  auto users = AudioProcesses::inputUsers(&audio, getpid(), getppid());
  ASSERT_TRUE(users);
  for (const auto& u : *users) EXPECT_NE(u.pid, getpid());
  own.value()->stop();

  // The tap keeps running until the end, so an empty list here again shows that it is not a user.
  parec.stop();
  EXPECT_TRUE(waitUntil([&] {
    auto users = AudioProcesses::inputUsers(&audio, getpid(), getppid());
    return users && users->empty();
  }, 15));
  tap->stop();
}

}  // namespace
}  // namespace orlin
