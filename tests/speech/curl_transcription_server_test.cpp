// The libcurl transcription client against the stand-in server on loopback (and on a Unix
// socket): what it posts, what it reads back, and each way the server can fail.
#include "platform/linux/services/curl_transcription_server.h"
#include "polish/local_address.h"
#include "tests/speech/transcription_stand_in.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orlin::testing {
namespace {

using platform::CurlTranscriptionServer;
using platform::TranscriptionRequest;
using Clock = std::chrono::steady_clock;

platform::LocalEndpoint endpointOf(const std::string& address) {
  auto check = checkLocalAddress(address);
  EXPECT_TRUE(check.endpoint) << check.refusal;
  return check.endpoint.value_or(platform::LocalEndpoint{});
}

// Silence at 16000 samples per second, except for sample 1, whose value can be found again in the
// posted file. The length must give at least two samples, or the write to index 1 is out of range.
TranscriptionRequest request(double seconds = 1.0) {
  TranscriptionRequest r;
  r.samples.assign(static_cast<size_t>(seconds * 16000), 0);
  r.samples[1] = -2;
  r.model = "base.en";
  r.language = "en";
  r.prompt = "Orlin, GitLab";
  return r;
}

TEST(CurlTranscriptionServer, PostsTheAudioAsMultipartAndReadsVerboseJson) {
  ModelServer server(transcriptionStandIn(StandInBehaviour::scripted, " We need to buy milk."));
  CurlTranscriptionServer client;
  auto answer = client.transcribe(endpointOf(server.address()), request(), seconds(5));
  ASSERT_TRUE(answer) << answer.error().description;
  EXPECT_EQ(answer.value().text, " We need to buy milk.");
  ASSERT_EQ(answer.value().segments.size(), 1u);
  EXPECT_DOUBLE_EQ(answer.value().segments[0].endSec, 1.0);

  const auto posted = server.requests("/v1/audio/transcriptions");
  ASSERT_EQ(posted.size(), 1u);
  const auto fields = multipartFields(posted[0].body);
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->at("model"), "base.en");
  EXPECT_EQ(fields->at("language"), "en");
  EXPECT_EQ(fields->at("prompt"), "Orlin, GitLab");
  EXPECT_EQ(fields->at("response_format"), "verbose_json");
  const std::string& wav = fields->at("file");
  // A 44-byte header, then one second of audio: 16000 samples of two bytes each.
  ASSERT_EQ(wav.size(), 44u + 32000u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(wav.substr(36, 4), "data");
  // The low two bytes of the rate field, 0x80 and 0x3e, make 0x3e80 = 16000. The casts matter:
  // where char is signed, 0x80 would turn negative and spoil the result.
  EXPECT_EQ(static_cast<unsigned char>(wav[24]) | static_cast<unsigned char>(wav[25]) << 8, 16000);  // rate
  // Samples start at byte 44, so sample 1 is at 46. -2 is 0xfffe, stored low byte first.
  EXPECT_EQ(wav.substr(46, 2), std::string("\xfe\xff", 2));  // sample 1 (-2), little-endian
}

TEST(CurlTranscriptionServer, AnswersOverAUnixSocket) {
  TempDir dir;
  // Given a socket path, the server listens there; the request and the client calls are the same
  // as over loopback.
  ModelServer server(transcriptionStandIn(StandInBehaviour::scripted, "hello"), dir.path() + "/whisper.sock");
  CurlTranscriptionServer client;
  auto answer = client.transcribe(endpointOf(server.address()), request(), seconds(5));
  ASSERT_TRUE(answer) << answer.error().description;
  EXPECT_EQ(answer.value().text, "hello");
}

// Every failure ends within the time-out with a reason the log can show.
TEST(CurlTranscriptionServer, EachFailureIsBoundedAndSaysWhy) {
  // The text in says is matched as a part of the description, so the refused case can stop before
  // the port number, which differs between runs.
  struct Case {
    StandInBehaviour behaviour;
    platform::TranscriptionServerError code;
    std::string says;
  };
  const Case cases[] = {
      {StandInBehaviour::refused, platform::TranscriptionServerError::noServer, "no server at http://127.0.0.1:"},
      {StandInBehaviour::stalled, platform::TranscriptionServerError::timedOut, "did not answer within 800 ms"},
      {StandInBehaviour::slow, platform::TranscriptionServerError::timedOut, "did not answer within 800 ms"},
      {StandInBehaviour::error, platform::TranscriptionServerError::httpStatus,
       "the transcription server answered with status 500: model failed to load"},
      {StandInBehaviour::malformed, platform::TranscriptionServerError::badAnswer,
       "the transcription server's answer holds no text"},
  };
  CurlTranscriptionServer client;
  for (const Case& c : cases) {
    ModelServer server(transcriptionStandIn(c.behaviour, "late", 2.0));
    // The refused case ignores the server just created and aims at a port where nothing listens.
    const std::string address = c.behaviour == StandInBehaviour::refused
                                    ? "http://127.0.0.1:" + std::to_string(ModelServer::closedPort())
                                    : server.address();
    const auto started = Clock::now();
    auto answer = client.transcribe(endpointOf(address), request(), std::chrono::milliseconds(800));
    const double took = std::chrono::duration<double>(Clock::now() - started).count();
    ASSERT_FALSE(answer) << c.says;
    EXPECT_EQ(answer.error().domain, "orlin.transcription");
    EXPECT_EQ(answer.error().code, static_cast<int>(c.code)) << c.says;
    EXPECT_NE(answer.error().description.find(c.says), std::string::npos) << answer.error().description;
    // Leaves 700 ms on top of the 800 ms time-out for a loaded machine.
    EXPECT_LT(took, 1.5) << c.says;
  }
}

TEST(CurlTranscriptionServer, ReadsPlainJsonAndSkipsBrokenSegments) {
  struct Case {
    const char* body;
    bool ok;
    const char* text;
    size_t segments;
  };
  // Of the four segments in the second body, the one whose text is a number and the bare string
  // are dropped, which leaves "a" and "b". An answer without a top-level text, one that is not an
  // object, and an empty body are errors, even if a segments list is present.
  const Case cases[] = {
      {R"({"text":"plain"})", true, "plain", 0},
      {R"({"text":"a b","segments":[{"start":0.5,"end":0.2,"text":"a"},{"text":7},"x",{"start":-1,"text":"b"}]})", true,
       "a b", 2},
      {R"({"segments":[]})", false, "", 0},
      {R"(["text"])", false, "", 0},
      {"", false, "", 0},
  };
  for (const Case& c : cases) {
    auto parsed = CurlTranscriptionServer::parseAnswer(c.body);
    ASSERT_EQ(parsed.ok(), c.ok) << c.body;
    // A failed parse has no value to look at.
    if (!c.ok) continue;
    EXPECT_EQ(parsed.value().text, c.text);
    ASSERT_EQ(parsed.value().segments.size(), c.segments) << c.body;
    // Holds even for the segment given as 0.5 to 0.2 and for the one with a negative start and no
    // end, so the parser must put such times in order.
    for (const auto& s : parsed.value().segments) EXPECT_LE(s.startSec, s.endSec);
  }
}

}  // namespace
}  // namespace orlin::testing
