// The built helper recording from a private PulseAudio server with a virtual USB microphone.
#include "tests/support/helper_process.h"
#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>

#include <map>

#include <sndfile.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <thread>

namespace orlin::testing {
namespace {

// Returns the samples as floats, interleaved if the file has several channels. A file that cannot
// be opened gives an empty vector and leaves the rate untouched.
std::vector<float> readMono(const std::string& path, int* rate = nullptr) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  // Sized by frames times channels, because sf_readf_float counts in frames and writes one value
  // for each channel.
  std::vector<float> data(static_cast<size_t>(info.frames * info.channels));
  sf_readf_float(f, data.data(), info.frames);
  sf_close(f);
  if (rate) *rate = info.samplerate;
  return data;
}

// Slides the start of the needle over the recording and returns the best normalized match: 1 for
// an exact copy at any loudness, 0 when the recording is shorter than the needle. This is needed
// because the speech begins at an unknown point and may be recorded at another level. For the
// needle 1, 2 in 0, 2, 4 the second offset gives 10 / sqrt(20 * 5) = 1.
double bestCorrelation(const std::vector<float>& hay, const std::vector<float>& needle) {
  // The work grows with the recording length times this count, so at most 4000 samples are
  // compared.
  const size_t n = std::min<size_t>(needle.size(), 4000);
  double nn = 0, best = 0;
  for (size_t i = 0; i < n; ++i) nn += needle[i] * needle[i];
  for (size_t off = 0; off + n <= hay.size(); ++off) {
    double dot = 0, hh = 0;
    for (size_t i = 0; i < n; ++i) {
      dot += hay[off + i] * needle[i];
      hh += hay[off + i] * hay[off + i];
    }
    // Skips silent stretches, where the division would be by zero.
    if (hh > 0 && nn > 0) best = std::max(best, dot / std::sqrt(hh * nn));
  }
  return best;
}

// Gives each test its own sound server, directory and helper process. The helper is declared last
// and so destroyed first, before the server it records from and the directory it writes to.
struct PulseDictation : ::testing::Test {
  PulseServer pulse;
  TempDir dir;
  std::unique_ptr<HelperProcess> helper;

  void SetUp() override {
    ASSERT_TRUE(pulse.ok()) << pulse.error();
    helper = std::make_unique<HelperProcess>(pulse.env());
    ASSERT_TRUE(helper->waitForEvent("ready", 20));
  }
  // An event already read past (by request()) or still to come.
  std::optional<Json> event(const std::string& name, double seconds = 10) {
    // The first match wins, even one from an earlier recording, so a test that makes several
    // recordings has to compare the id as well.
    for (const auto& e : helper->skipped())
      if (e["event"] == name) return e;
    return helper->waitForEvent(name, seconds);
  }
  Json request(Json command, const std::string& rid) {
    auto reply = helper->request(std::move(command), rid, 20);
    // An ASSERT cannot be used in a function that returns a value; the null Json returned instead
    // makes the caller's own checks fail.
    EXPECT_TRUE(reply.has_value());
    return reply.value_or(Json());
  }
};

TEST_F(PulseDictation, MicsListsTheVirtualMicrophone) {
  // Sources made by modules, with no bus of their own, are virtual. (pipewire-pulse has no null
  // source: its null sink makes a virtual source when asked for that class.)
  const std::vector<std::string> nullSource =
      pulse.kind() == PulseServer::Kind::pipewire
          ? std::vector<std::string>{"load-module", "module-null-sink", "sink_name=nullmic",
                                     "sink_properties=media.class=Audio/Source/Virtual"}
          : std::vector<std::string>{"load-module", "module-null-source", "source_name=nullmic"};
  // Empty output from pactl is taken as a module that did not load.
  ASSERT_FALSE(pulse.pactl(nullSource).empty());
  ASSERT_FALSE(pulse.pactl({"load-module", "module-remap-source", "master=micsink.monitor", "source_name=remapped"}).empty());
  auto reply = request({{"cmd", "mics"}}, "m");
  std::map<std::string, std::string> transports;
  // Keyed by uid, so the order of the devices does not matter; a missing device reads as an empty
  // string and fails the comparison.
  for (const auto& d : reply["devices"]) transports[d["uid"]] = d["transport"];
  EXPECT_EQ(transports["nullmic"], "virtual") << reply.dump();
  EXPECT_EQ(transports["remapped"], "virtual") << reply.dump();
  // Without this flag the checks in the loop would pass unnoticed if the microphone were not
  // listed at all.
  bool found = false;
  for (const auto& d : reply["devices"]) {
    if (d["uid"] != PulseServer::kMicrophone) continue;
    found = true;
    EXPECT_EQ(d["name"], PulseServer::kMicrophoneName);
    EXPECT_EQ(d["transport"], "usb");
    EXPECT_EQ(d["isDefault"], true);
  }
  EXPECT_TRUE(found) << reply.dump();
}

TEST_F(PulseDictation, RecordsSpeechPlayedIntoTheMicrophone) {
  const std::string wav = dir.path() + "/speech.wav";
  ASSERT_TRUE(PulseServer::makeSpeechWav("please record this sentence for the dictation test", wav));
  ASSERT_TRUE(pulse.waitForMicrophone());
  // With the engine "none" the test needs no speech model, and the transcript event still brings
  // the speech time and the audio path.
  request({{"cmd", "configure"}, {"audioDir", dir.path()}, {"engine", "none"}, {"hotkeysEnabled", false}}, "c");
  auto reply = request({{"cmd", "start"}, {"mode", "dictation"}}, "s");
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  // Playback waits for this event, so that the start of the speech is not played before the
  // recording runs.
  auto recording = event("recording");
  ASSERT_TRUE(recording);
  EXPECT_EQ((*recording)["device"], PulseServer::kMicrophoneName);
  EXPECT_EQ((*recording)["transport"], "usb");
  ASSERT_TRUE(pulse.playIntoMicrophone(wav));
  request({{"cmd", "stop"}}, "t");
  auto transcript = event("transcript", 20);
  ASSERT_TRUE(transcript);
  EXPECT_GT((*transcript)["speechMs"].get<int>(), 500);
  EXPECT_EQ((*transcript)["engine"], "none");
  double loudest = 0;
  int levels = 0;
  // Level events have no wait of their own; they are gathered from what was read past while
  // waiting for replies and other events.
  for (const auto& e : helper->skipped()) {
    if (e["event"] == "level") {
      ++levels;
      loudest = std::max(loudest, e["rms"].get<double>());
    }
    if (e["event"] == "stopped") {
      EXPECT_EQ(e["source"], "ui");
    }
  }
  EXPECT_GT(levels, 10);
  // The bounds tell real sound from silence below and from full scale above, without fixing an
  // exact loudness.
  EXPECT_GT(loudest, 0.02);
  EXPECT_LT(loudest, 1.0);
  ASSERT_TRUE((*transcript).contains("audioPath"));
  int rate = 0;
  auto recorded = readMono((*transcript)["audioPath"], &rate);
  EXPECT_EQ(rate, 16000);
  auto played = readMono(wav);
  ASSERT_GT(played.size(), 12000u);
  // Leaves out the first 6000 samples of the played file and compares the next 4000; the size
  // check above makes sure that they are all there. The match is sought anywhere in the recording,
  // so the delay before playback does not matter.
  EXPECT_GT(bestCorrelation(recorded, std::vector<float>(played.begin() + 6000, played.end())), 0.9);
}

TEST_F(PulseDictation, UnloadingTheMicrophoneStopsTheRecording) {
  ASSERT_TRUE(pulse.waitForMicrophone());
  request({{"cmd", "configure"}, {"mic", PulseServer::kMicrophone}, {"hotkeysEnabled", false}}, "c");
  ASSERT_EQ(request({{"cmd", "start"}}, "s")["ok"], true);
  // The device disappears while the recording runs; no stop command is sent, so the stop has to
  // come from the helper itself.
  ASSERT_TRUE(pulse.unloadMicrophone());
  auto lost = event("micLost", 15);
  ASSERT_TRUE(lost);
  EXPECT_EQ((*lost)["device"], PulseServer::kMicrophoneName);
  auto stopped = event("stopped");
  ASSERT_TRUE(stopped);
  EXPECT_EQ((*stopped)["source"], "device-lost");
  // What was recorded before the loss still ends in a transcript event, as after an ordinary stop.
  EXPECT_TRUE(event("transcript"));
}

TEST_F(PulseDictation, MuteAudioMutesAndRestoresTheSpeakers) {
  request({{"cmd", "configure"}, {"muteAudio", true}, {"hotkeysEnabled", false}}, "c");
  ASSERT_EQ(request({{"cmd", "start"}}, "s")["ok"], true);
  bool muted = false;
  // Muting may follow the reply to "start", so it is polled up to 100 times at 50 ms, about five
  // seconds.
  for (int i = 0; i < 100 && !muted; ++i) {
    muted = pulse.speakersMuted();
    if (!muted) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(muted);
  request({{"cmd", "stop"}}, "t");
  // Checked once without polling: the speakers have to be restored by the time "stop" is answered.
  EXPECT_FALSE(pulse.speakersMuted());
}

TEST(PulseDictationNoServer, ReportsNoDeviceAndKeepsServing) {
  TempDir dir;
  // The socket path lies in a new empty directory, so no server answers there.
  HelperProcess helper({{"PULSE_SERVER", "unix:" + dir.path() + "/none"}});
  ASSERT_TRUE(helper.waitForEvent("ready", 20));
  auto reply = helper.request({{"cmd", "start"}}, "s", 20);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["ok"], false);
  bool sawError = false;
  // Only events read before the reply are searched, so the error has to be written ahead of the
  // refusal.
  for (const auto& e : helper.skipped())
    if (e["event"] == "error") {
      sawError = true;
      EXPECT_EQ(e["reason"], "no-device");
      EXPECT_EQ(e["code"], "mic");
    }
  EXPECT_TRUE(sawError);
  // A second command shows that the failed start did not end the helper; with no server the list
  // is empty, not an error.
  auto mics = helper.request({{"cmd", "mics"}}, "m", 20);
  ASSERT_TRUE(mics);
  EXPECT_EQ((*mics)["devices"], Json::array());
}

TEST(SimulateRecordingE2E, FromAFileAndFromAMissingFile) {
  TempDir dir;
  const std::string wav = dir.path() + "/tone.wav";
  // One second of a 300 Hz tone, made at 22050 Hz and so not at the 16000 Hz that recordings are
  // saved in.
  ASSERT_EQ(ChildProcess::run({"sox", "-n", "-r", "22050", "-c", "1", wav, "synth", "1", "sine", "300"}, {.quiet = true}), 0);
  HelperProcess helper;
  ASSERT_TRUE(helper.waitForEvent("ready", 20));
  auto reply = helper.request({{"cmd", "simulateRecording"}, {"path", wav}}, "x", 20);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["ok"], true);
  auto stopped = helper.waitForEvent("stopped", 10);
  ASSERT_TRUE(stopped);
  EXPECT_EQ((*stopped)["source"], "test");
  auto transcript = helper.waitForEvent("transcript", 30);
  ASSERT_TRUE(transcript);
  // The tone lasts 1000 ms; the lower bound leaves room for a little loss at the edges.
  EXPECT_GT((*transcript)["speechMs"].get<int>(), 800);

  auto missing = helper.request({{"cmd", "simulateRecording"}, {"path", dir.path() + "/none.wav"}}, "y", 20);
  ASSERT_TRUE(missing);
  EXPECT_EQ((*missing)["ok"], false);
  // As with a missing device, the refusal in the reply comes with an error event written before
  // it, told apart by its code "file".
  bool sawError = false;
  for (const auto& e : helper.skipped())
    if (e["event"] == "error" && e["code"] == "file") sawError = true;
  EXPECT_TRUE(sawError);
}

// The recording limit and the shortest hold from the host, through the binary: huge values
// mean "no limit", zero and negative ones end the recording at once.
TEST_F(PulseDictation, DurationsFromTheHostSaturate) {
  ASSERT_TRUE(pulse.waitForMicrophone());
  struct Case {
    // Kept as text and put into the message by hand, so that the helper parses exactly this
    // spelling of the number.
    std::string value;  // as written on the wire
    std::string stoppedBy;
  };
  const std::vector<Case> cases = {
      {"1e10", "host"}, {"9.3e9", "host"}, {"1e308", "host"}, {"0", "limit"}, {"-5", "limit"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // A fresh suffix for each round keeps a reply of an earlier round from matching.
    const std::string k = std::to_string(n++);
    helper->write("{\"cmd\":\"configure\",\"hotkeysEnabled\":false,\"engine\":\"none\",\"maxRecordingSec\":" + c.value +
                  ",\"minHoldMs\":" + c.value + ",\"rid\":\"c" + k + "\"}\n");
    ASSERT_TRUE(helper->waitForReply("c" + k, 20));
    auto reply = request({{"cmd", "start"}, {"mode", "dictation"}}, "s" + k);
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    std::string id;
    // The loop has no early exit on purpose: events of earlier rounds are still in the list, and
    // the last one is this round's recording.
    for (const auto& e : helper->skipped())
      if (e["event"] == "recording") id = e["id"];
    ASSERT_FALSE(id.empty());
    // An immediate limit has stopped the recording already; otherwise the host stops it.
    if (c.stoppedBy == "host") request({{"cmd", "stop"}, {"source", "host"}}, "t" + k);
    auto findOrWait = [&](const std::string& name) -> std::optional<Json> {
      // Compares the id too, because the "stopped" and "transcript" events of earlier rounds may
      // still be among the skipped ones.
      auto matches = [&](const Json& e) { return e["event"] == name && e["id"] == id; };
      for (const auto& e : helper->skipped())
        if (matches(e)) return e;
      return helper->waitFor(matches, 20);
    };
    auto stopped = findOrWait("stopped");
    ASSERT_TRUE(stopped);
    EXPECT_EQ((*stopped)["source"], c.stoppedBy);
    ASSERT_TRUE(findOrWait("transcript"));
  }
}

// A termination signal during a recording ends the helper the orderly way: the recording is
// dropped without events, everything said before is written, and the status is 0.
TEST_F(PulseDictation, TerminationSignalDuringARecordingShutsDownCleanly) {
  ASSERT_TRUE(pulse.waitForMicrophone());
  request({{"cmd", "configure"}, {"engine", "none"}, {"hotkeysEnabled", false}}, "c");
  auto reply = request({{"cmd", "start"}, {"mode", "dictation"}}, "s");
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  // Waits until the recording has begun, so that the signal arrives in the middle of it and not
  // before.
  ASSERT_TRUE(event("recording"));
  ASSERT_EQ(::kill(helper->pid(), SIGTERM), 0);
  // Goes through what the helper still writes after the signal; neither way of ending a recording
  // may be reported.
  for (const auto& e : helper->drain(20)) {
    EXPECT_NE(e["event"], "cancelled");
    EXPECT_NE(e["event"], "stopped");
  }
  EXPECT_EQ(helper->wait(20), 0);
}

}  // namespace
}  // namespace orlin::testing
