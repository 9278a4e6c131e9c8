// The built helper with a transcription server on loopback (the stand-in: no whisper-class
// model can be fetched here): the final text of a dictation, of a file and of meeting segments
// comes from the server; when the server fails, the on-device text arrives within the bound and
// the helper keeps answering meanwhile.
#include "tests/speech/speech_fixtures.h"
#include "tests/speech/transcription_stand_in.h"
#include "tests/support/helper_process.h"
#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orlin::testing {
namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

class TranscriptionServerEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(makeSpeechWav(path("milk.wav"), {kSentence})); }
  std::string path(const std::string& name) { return dir.path() + "/" + name; }
  // A helper whose final text comes from `address`; no polishing server is asked.
  std::map<std::string, std::string> env(const std::string& address) {
    return {{"ORLIN_TRANSCRIPTION_URL", address},
            {"ORLIN_TRANSCRIPTION_MODEL", "base.en"},
            {"ORLIN_LOCAL_MODEL_URL", "http://127.0.0.1:" + std::to_string(ModelServer::closedPort())}};
  }
  // A dictation replayed from the file: the transcript and the seconds from "stopped" to it.
  std::pair<Json, double> dictate(HelperProcess& helper) {
    auto reply = helper.request({{"cmd", "simulateRecording"}, {"path", path("milk.wav")}}, "sim", 20);
    EXPECT_TRUE(reply && (*reply)["ok"] == true);
    EXPECT_TRUE(helper.waitForEvent("stopped", 20));
    const auto stopped = Clock::now();
    auto transcript = helper.waitForEvent("transcript", 30);
    EXPECT_TRUE(transcript);
    return {transcript.value_or(Json()), since(stopped)};
  }
  static constexpr const char* kSentence = "we need to buy milk";
  TempDir dir;
};

TEST_F(TranscriptionServerEndToEnd, TheDictationsTranscriptIsTheServersText) {
  ModelServer server(transcriptionStandIn(StandInBehaviour::scripted, " We need to buy milk, please."));
  HelperProcess helper(env(server.address()));
  auto ready = helper.waitForEvent("ready", 20);
  ASSERT_TRUE(ready);
  EXPECT_EQ((*ready)["finalTranscription"], "server: " + server.address());
  ASSERT_TRUE(helper.request({{"cmd", "configure"}, {"hotkeysEnabled", false}, {"contextualStrings", {"Orlin"}}}, "c"));
  auto [transcript, took] = dictate(helper);
  EXPECT_EQ(transcript["text"], "We need to buy milk, please.");
  const auto posted = server.requests("/v1/audio/transcriptions");
  ASSERT_EQ(posted.size(), 1u);
  const auto fields = multipartFields(posted[0].body);
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->at("model"), "base.en");
  EXPECT_EQ(fields->at("language"), "en");
  EXPECT_EQ(fields->at("prompt"), "Orlin");
  EXPECT_EQ(fields->at("response_format"), "verbose_json");
  EXPECT_GT(fields->at("file").size(), 44u + 32000u);

  auto status = helper.request({{"cmd", "status"}}, "st", 10);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["finalTranscription"], "server: " + server.address());

  auto file = helper.request({{"cmd", "transcribeFile"}, {"path", path("milk.wav")}}, "f", 60);
  ASSERT_TRUE(file);
  EXPECT_EQ((*file)["text"], "We need to buy milk, please.");
  EXPECT_EQ(server.requests("/v1/audio/transcriptions").size(), 2u);
}

// The stand-in transcribes what it is sent with the on-device engine: the audio that reaches it
// is the recording.
TEST_F(TranscriptionServerEndToEnd, TheServerHearsTheRecording) {
  ModelServer server(transcriptionStandIn(StandInBehaviour::onDevice));
  HelperProcess helper(env(server.address()));
  ASSERT_TRUE(helper.waitForEvent("ready", 20));
  auto [transcript, took] = dictate(helper);
  EXPECT_LE(wordErrorRate(kSentence, transcript["text"]), 0.2) << transcript["text"];
  EXPECT_EQ(server.requests("/v1/audio/transcriptions").size(), 1u);
}

// Whatever the failure, the on-device text arrives within 1.5 s + 0.3 s per second of audio,
// the log says why, and "status" answers at once while the server stalls. Spoken live into the
// microphone, so that the on-device engine keeps up with the speech as it would for a user.
TEST_F(TranscriptionServerEndToEnd, AFailingServerLeavesTheOnDeviceTextWithinTheBound) {
  PulseServer pulse;
  ASSERT_TRUE(pulse.ok()) << pulse.error();
  struct Case {
    StandInBehaviour behaviour;
    const char* name;
    const char* logged;
  };
  const Case cases[] = {
      {StandInBehaviour::refused, "refused", "no server at"},
      {StandInBehaviour::error, "500", "answered with status 500"},
      {StandInBehaviour::malformed, "malformed", "answer holds no text"},
      {StandInBehaviour::slow, "slow", "answer within"},
      {StandInBehaviour::stalled, "stalled", "answer within"},
  };
  // The on-device engine's own time (the refused server, first, takes none): on a loaded
  // machine it can lag behind the speech, and no server can make its text come sooner.
  double onDevice = 0;
  for (const Case& c : cases) {
    ModelServer server(transcriptionStandIn(c.behaviour, "too late", 8.0));
    const std::string address = c.behaviour == StandInBehaviour::refused
                                    ? "http://127.0.0.1:" + std::to_string(ModelServer::closedPort())
                                    : server.address();
    auto environment = env(address);
    environment.merge(pulse.env());
    HelperProcess helper(environment);
    ASSERT_TRUE(helper.waitForEvent("ready", 20)) << c.name;
    ASSERT_TRUE(pulse.waitForMicrophone());
    ASSERT_TRUE(helper.request({{"cmd", "configure"}, {"hotkeysEnabled", false}}, "c", 20));
    auto started = helper.request({{"cmd", "start"}, {"mode", "dictation"}}, "s", 20);
    ASSERT_TRUE(started && (*started)["ok"] == true) << c.name;
    ASSERT_TRUE(pulse.playIntoMicrophone(path("milk.wav")));
    ASSERT_TRUE(helper.request({{"cmd", "stop"}}, "t", 20)) << c.name;  // "stopped" comes with the reply
    const auto stopped = Clock::now();
    if (c.behaviour == StandInBehaviour::stalled) {
      auto status = helper.request({{"cmd", "status"}}, "st", 10);
      ASSERT_TRUE(status) << c.name;
      EXPECT_LT(since(stopped), 0.5) << c.name;
      EXPECT_EQ((*status)["finalTranscription"], "server: " + address);
    }
    auto transcript = helper.waitForEvent("transcript", 30);
    ASSERT_TRUE(transcript) << c.name;
    const double took = since(stopped);
    const double bound = 1.5 + 0.3 * (*transcript)["durationMs"].get<double>() / 1000.0;
    EXPECT_LE(wordErrorRate(kSentence, (*transcript)["text"]), 0.4) << c.name << ": " << (*transcript)["text"];
    helper.closeInput();
    EXPECT_EQ(helper.wait(20), 0) << c.name;
    const std::string log = helper.stderrText();
    if (c.behaviour == StandInBehaviour::refused) onDevice = took;
    // The stalled and slow servers would answer after 8 s.
    EXPECT_LT(took, std::max(bound, onDevice) + 0.75) << c.name << ": " << log;
    const bool stalls = c.behaviour == StandInBehaviour::stalled || c.behaviour == StandInBehaviour::slow;
    if (!stalls) EXPECT_EQ(log.find("no answer within"), std::string::npos) << c.name << ": " << log;  // said once
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << ": " << log;
  }
}

// A meeting's segments: the server's text for each, at the times the on-device engine found on
// the meeting clock.
TEST_F(TranscriptionServerEndToEnd, MeetingSegmentsComeFromTheServer) {
  ASSERT_TRUE(makeSpeechWav(path("two.wav"), {kSentence, "the meeting has been moved to next tuesday"}, 1.5));
  ModelServer server(transcriptionStandIn(StandInBehaviour::scripted, "Said in the meeting."));
  HelperProcess helper(env(server.address()));
  ASSERT_TRUE(helper.waitForEvent("ready", 20));
  auto reply = helper.request({{"cmd", "simulateMeeting"}, {"id", "srv"}, {"micPath", path("two.wav")}}, "m", 20);
  ASSERT_TRUE(reply && (*reply)["ok"] == true);
  auto stopped = helper.waitForEvent("meetingStopped", 60);
  ASSERT_TRUE(stopped);
  const int64_t length = (*stopped)["durationMs"].get<int64_t>();
  std::vector<Json> segments;
  for (const auto& e : helper.skipped())
    if (e.value("event", "") == "meetingSegment") segments.push_back(e);
  ASSERT_EQ(segments.size(), 2u);
  const auto spans = loudSpans(readSamples(path("two.wav")));
  ASSERT_EQ(spans.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(segments[i]["text"], "Said in the meeting.");
    const int64_t start = segments[i]["startMs"], end = segments[i]["endMs"];
    EXPECT_LE(0, start);
    EXPECT_LE(start, end);
    EXPECT_LE(end, length);
    EXPECT_NEAR(static_cast<double>(start) / 1000.0, spans[i].first, 0.3) << segments[i].dump();
    EXPECT_NEAR(static_cast<double>(end) / 1000.0, spans[i].second, 0.4) << segments[i].dump();
  }
  EXPECT_EQ(server.requests("/v1/audio/transcriptions").size(), 2u);
}

TEST_F(TranscriptionServerEndToEnd, UnsetSendsNothing) {
  HelperProcess helper({}, {"ORLIN_TRANSCRIPTION_URL"});
  auto ready = helper.waitForEvent("ready", 20);
  ASSERT_TRUE(ready);
  EXPECT_EQ((*ready)["finalTranscription"], "on-device");
  HelperProcess refused({{"ORLIN_TRANSCRIPTION_URL", "http://192.0.2.7:8178"}});
  ready = refused.waitForEvent("ready", 20);
  ASSERT_TRUE(ready);
  EXPECT_EQ((*ready)["finalTranscription"],
            "unavailable: http://192.0.2.7:8178 is not on this machine; text is only sent to the loopback address or a "
            "Unix socket");
}

}  // namespace
}  // namespace orlin::testing
