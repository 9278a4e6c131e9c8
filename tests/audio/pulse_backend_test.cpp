// The PulseAudio devices and capture backends and the libsndfile reader, against a private
// PulseAudio server with a virtual USB microphone.
#include "platform/linux/services/canberra_sound_player.h"
#include "platform/linux/pulse/pulse_capture.h"
#include "platform/linux/pulse/pulse_devices.h"
#include "platform/linux/services/sndfile_files.h"
#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

namespace orlin {
namespace {

using testing::PulseServer;
using namespace std::chrono_literals;

// Runs the PulseAudio device list, the capture engine, the cue player and the libsndfile reader
// against real backends. The fixture points this process at a private server before a test body
// creates its clients, and the tests then change the server through its helper and check what the
// backends report. The capture test plays a generated speech file into the virtual microphone,
// reads the same file back with readWav and looks for it in the recording with bestCorrelation.
// The last two tests do without the fixture: one aims PULSE_SERVER at a socket path where nothing
// listens, the other only reads a file.
std::vector<float> readWav(const std::string& path) {
  platform::SndfileAudioFiles files;
  auto reader = files.open(path);
  EXPECT_TRUE(reader.ok());
  std::vector<float> all, chunk;
  if (!reader.ok()) return all;
  while (true) {
    auto n = reader.value()->read(chunk, 4096);
    // A read error ends the loop just as the end of the file does, so the caller gets the samples
    // read up to then.
    if (!n.ok() || n.value() == 0) break;
    // The whole chunk is appended, which relies on read() sizing it to what it delivered, a
    // shorter last block included.
    all.insert(all.end(), chunk.begin(), chunk.end());
  }
  return all;
}

// The best normalised correlation of `needle` within `hay` over all offsets (coarse step).
double bestCorrelation(const std::vector<float>& hay, const std::vector<float>& needle) {
  double best = 0;
  // At most 4000 samples of the needle are compared, since the work grows with the length of hay
  // times n.
  const size_t n = std::min<size_t>(needle.size(), 4000);
  if (hay.size() < n) return 0;
  double nn = 0;
  for (size_t i = 0; i < n; ++i) nn += needle[i] * needle[i];
  for (size_t off = 0; off + n <= hay.size(); off += 1) {
    double hn = 0, dot = 0;
    for (size_t i = 0; i < n; i += 1) {
      dot += hay[off + i] * needle[i];
      hn += hay[off + i] * hay[off + i];
    }
    // Dividing by both energies takes the volume out: for needle {1, 2} and hay {2, 4}, dot is 10,
    // nn 5 and hn 20, so 10 / sqrt(100) gives 1. A silent window has hn 0 and is passed over to
    // avoid dividing by zero.
    if (hn > 0 && nn > 0) best = std::max(best, dot / std::sqrt(hn * nn));
  }
  return best;
}

class PulseBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // server.
    ASSERT_TRUE(pulse.ok()) << pulse.error();
    pulse.exportToThisProcess();
  }
  // Clients are locals of the test bodies and are destroyed before this member, so the server is
  // still there while they disconnect.
  PulseServer pulse;
  orlin::testing::TempDir dir;
};

TEST_F(PulseBackendTest, ListsSourcesWithTheirFacts) {
  platform::PulseAudioDevices devices;
  auto sources = devices.sources();
  // Points into sources, so that vector must stay alive and unchanged while mic is used.
  const platform::AudioSourceFacts* mic = nullptr;
  for (const auto& s : sources)
    if (s.name == PulseServer::kMicrophone) mic = &s;
  ASSERT_NE(mic, nullptr);
  EXPECT_EQ(mic->description, PulseServer::kMicrophoneName);
  EXPECT_EQ(mic->bus, "usb");
  EXPECT_FALSE(mic->isMonitor);
  EXPECT_EQ(mic->channels, 1);
  EXPECT_EQ(devices.defaultSourceId(), mic->id);
  EXPECT_NE(devices.defaultSinkId(), 0u);
  // PulseAudio gives each sink a monitor source, so a server with speakers has to list at least
  // one.
  bool sawMonitor = false;
  for (const auto& s : sources) sawMonitor |= s.isMonitor;
  EXPECT_TRUE(sawMonitor);
}

TEST_F(PulseBackendTest, MutesTheDefaultSink) {
  platform::PulseAudioDevices devices;
  // Comparing with a filled optional also fails on nullopt, which is the answer when the server
  // can't be reached.
  EXPECT_EQ(devices.defaultSinkMuted(), std::optional<bool>(false));
  EXPECT_TRUE(devices.setDefaultSinkMuted(true));
  // The server is asked separately, so a setter that only remembered the value on the client side
  // would not pass.
  EXPECT_TRUE(pulse.speakersMuted());
  EXPECT_EQ(devices.defaultSinkMuted(), std::optional<bool>(true));
  EXPECT_TRUE(devices.setDefaultSinkMuted(false));
  EXPECT_FALSE(pulse.speakersMuted());
}

TEST_F(PulseBackendTest, AnnouncesSourceChanges) {
  platform::PulseAudioDevices devices;
  // Atomic because the test runs no event loop: notices have to arrive on another thread.
  std::atomic<int> notices{0};
  const int token = devices.addChangeObserver([&] { ++notices; });
  ASSERT_TRUE(pulse.unloadMicrophone());
  // Waits up to 200 × 10 ms, two seconds, and leaves at the first notice.
  for (int i = 0; i < 200 && notices == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GT(notices.load(), 0);
  // The observer refers to notices, which is declared after devices and destroyed first, so it has
  // to be removed before the scope ends.
  devices.removeChangeObserver(token);
  for (const auto& s : devices.sources()) EXPECT_NE(s.name, PulseServer::kMicrophone);
}

TEST_F(PulseBackendTest, CapturesWhatIsPlayedIntoTheMicrophone) {
  const std::string wav = dir.path() + "/speech.wav";
  ASSERT_TRUE(PulseServer::makeSpeechWav("the quick brown fox jumps over the lazy dog", wav));
  ASSERT_TRUE(pulse.waitForMicrophone());

  platform::PulseAudioEngine engine;
  auto format = engine.inputFormat(PulseServer::kMicrophone);
  ASSERT_TRUE(format.ok()) << format.error().description;
  EXPECT_EQ(format.value().sampleRate, 16000);
  EXPECT_EQ(format.value().channels, 1);

  // Guards the three containers below, which onBuffer fills away from the test's thread.
  std::mutex m;
  std::vector<float> captured;
  std::vector<size_t> sizes;
  std::set<std::thread::id> threads;
  platform::CaptureRequest request;
  request.deviceUid = PulseServer::kMicrophone;
  request.framesPerBuffer = 512;
  request.onBuffer = [&](const platform::AudioBuffer& b) {
    std::lock_guard lock(m);
    threads.insert(std::this_thread::get_id());
    sizes.push_back(b.frames);
    captured.insert(captured.end(), b.floats(), b.floats() + b.frames * b.format.channels);
  };
  auto stream = engine.startCapture(request);
  ASSERT_TRUE(stream.ok()) << stream.error().description;
  ASSERT_TRUE(pulse.playIntoMicrophone(wav));
  // Leaves time for audio still on its way through the server: at 16 kHz a 512-frame buffer lasts
  // 32 ms, so 300 ms is about nine more buffers.
  std::this_thread::sleep_for(300ms);
  stream.value()->stop();
  // From here on captured is read without the lock, which relies on stop() having ended the
  // callbacks. The 100 ms that follow would bring about three more buffers if the stream were
  // still running.
  const size_t after = captured.size();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(captured.size(), after);

  ASSERT_FALSE(sizes.empty());
  // The requested size has to hold for each buffer, so a shorter remainder may not be delivered.
  for (size_t s : sizes) EXPECT_EQ(s, 512u);
  EXPECT_EQ(threads.size(), 1u);
  const auto played = readWav(wav);
  EXPECT_GE(captured.size(), played.size() * 9 / 10);
  // Skips the first 4000 samples, so the next 4000 form the needle; the file has to be longer than
  // that and have the capture's sample rate for the samples to line up.
  EXPECT_GT(bestCorrelation(captured, std::vector<float>(played.begin() + 4000, played.end())), 0.9);
}

TEST_F(PulseBackendTest, ReportsTheLossOfTheCapturedSource) {
  ASSERT_TRUE(pulse.waitForMicrophone());
  platform::PulseAudioEngine engine;
  std::atomic<int> failures{0};
  platform::CaptureRequest request;
  request.deviceUid = PulseServer::kMicrophone;
  request.onBuffer = [](const platform::AudioBuffer&) {};
  request.onFailure = [&](const PlatformError&) { ++failures; };
  auto stream = engine.startCapture(request);
  ASSERT_TRUE(stream.ok()) << stream.error().description;
  ASSERT_TRUE(pulse.unloadMicrophone());
  // Waits up to three seconds for the server's loss of the source to reach the callback.
  for (int i = 0; i < 300 && failures == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(failures.load(), 1);
  stream.value()->stop();
}

TEST_F(PulseBackendTest, PlaysCuesThroughTheSoundServer) {
  const std::string wav = dir.path() + "/cue.wav";
  // Makes a two-second tone, long enough for the polling below to find it while it plays.
  ASSERT_EQ(orlin::testing::ChildProcess::run({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "2", "sine", "600"},
                                              {.quiet = true}),
            0);
  { std::ofstream(dir.path() + "/not-audio.wav") << "hello"; }
  platform::CanberraSoundPlayer player;
  EXPECT_EQ(player.load(dir.path() + "/missing.wav"), nullptr);
  EXPECT_EQ(player.load(dir.path() + "/not-audio.wav"), nullptr);
  auto sound = player.load(wav);
  ASSERT_NE(sound, nullptr);
  sound->playFromStart(0.5f);
  bool playing = false;
  for (int i = 0; i < 100 && !playing; ++i) {
    // PulseAudio lists a sink input only while a playback stream exists, so any output here means
    // the cue reached the server.
    playing = !pulse.pactl({"list", "short", "sink-inputs"}).empty();
    if (!playing) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(playing);
  sound->stop();
}

TEST(PulseBackendNoServerTest, FailsQuicklyWithoutAServer) {
  orlin::testing::TempDir dir;
  const char* old = std::getenv("PULSE_SERVER");
  // Copied at once, because the setenv call below may invalidate the pointer from getenv.
  const std::string saved = old ? old : "";
  setenv("PULSE_SERVER", ("unix:" + dir.path() + "/none").c_str(), 1);
  platform::PulseAudioDevices devices;
  platform::PulseAudioEngine engine;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(devices.sources().empty());
  EXPECT_EQ(devices.defaultSinkMuted(), std::nullopt);
  EXPECT_FALSE(devices.setDefaultSinkMuted(true));
  platform::CaptureRequest request;
  auto stream = engine.startCapture(request);
  ASSERT_FALSE(stream.ok());
  EXPECT_EQ(stream.error().domain, "pulseaudio");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  // Here old only tells whether the variable was set; its text comes from the copy. An unset
  // variable is removed again instead of being left empty.
  if (old) setenv("PULSE_SERVER", saved.c_str(), 1);
  else unsetenv("PULSE_SERVER");
}

TEST(SndfileTest, ReadsInTheFilesOwnFormatAndReportsMissingFiles) {
  orlin::testing::TempDir dir;
  const std::string wav = dir.path() + "/s.wav";
  ASSERT_EQ(orlin::testing::ChildProcess::run({"sox", "-n", "-r", "44100", "-c", "2", wav, "synth", "0.5", "sine", "440"},
                                              {.quiet = true}),
            0);
  platform::SndfileAudioFiles files;
  auto reader = files.open(wav);
  ASSERT_TRUE(reader.ok());
  EXPECT_EQ(reader.value()->format().sampleRate, 44100);
  EXPECT_EQ(reader.value()->format().channels, 2);
  // Half a second at 44100 Hz is 22050 frames, counted per frame and not per channel.
  EXPECT_EQ(reader.value()->lengthFrames(), 22050);
  std::vector<float> chunk;
  auto n = reader.value()->read(chunk, 4096);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(n.value(), 4096u);
  // read() counts frames while the chunk holds interleaved samples: 4096 frames × 2 channels are
  // 8192 floats.
  EXPECT_EQ(chunk.size(), 8192u);
  EXPECT_EQ(reader.value()->position(), 4096);
  auto missing = files.open(dir.path() + "/nope.wav");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().domain, "file");
}

}  // namespace
}  // namespace orlin
