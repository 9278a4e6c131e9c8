// Live recognition through the built helper when the speech does not start at once: a user who
// pauses after the start tone, and call audio that stays digitally silent until someone speaks.
// A private PulseAudio server carries the audio; the real speech engine hears it.
#include "tests/speech/speech_fixtures.h"
#include "tests/support/helper_process.h"
#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orlin::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSentence = "please remember to water the plants on friday";

class SpeechAfterSilenceEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pulse.ok()) << pulse.error();
    ASSERT_TRUE(makeSpeechWav(path("sentence.wav"), {kSentence}));
  }
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }

  // Reads events for `seconds`, keeping them all.
  void collect(HelperProcess& helper, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end)
      if (auto e = helper.next(0.1)) events.push_back(*e);
  }
  std::optional<Json> request(HelperProcess& helper, Json command, const std::string& rid, double seconds = 30) {
    command["rid"] = rid;
    helper.send(command);
    return waitFor(helper, [&](const Json& e) { return e.value("event", "") == "reply" && e.value("id", Json()) == rid; },
                   seconds);
  }
  std::optional<Json> waitFor(HelperProcess& helper, const std::function<bool(const Json&)>& match, double seconds) {
    for (const auto& e : events)
      if (match(e)) return e;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end)
      if (auto e = helper.next(0.1)) {
        events.push_back(*e);
        if (match(*e)) return e;
      }
    return std::nullopt;
  }
  std::optional<Json> waitForEvent(HelperProcess& helper, const std::string& name, double seconds) {
    return waitFor(helper, [&](const Json& e) { return e.value("event", "") == name; }, seconds);
  }

  PulseServer pulse;
  TempDir dir;
  std::vector<Json> events;
};

TEST_F(SpeechAfterSilenceEndToEnd, ADictationThatStartsAfterAPauseIsTranscribed) {
  HelperProcess helper(pulse.env());
  ASSERT_TRUE(waitForEvent(helper, "ready", 20));
  ASSERT_TRUE(pulse.waitForMicrophone());
  ASSERT_TRUE(request(helper, {{"cmd", "configure"}, {"engine", "apple"}, {"hotkeysEnabled", false}}, "c"));
  auto started = request(helper, {{"cmd", "start"}, {"mode", "dictation"}}, "s");
  ASSERT_TRUE(started);
  ASSERT_EQ((*started)["ok"], true) << started->dump();
  ASSERT_TRUE(waitForEvent(helper, "recording", 10));
  collect(helper, 4.0);  // the user says nothing for four seconds
  ASSERT_TRUE(pulse.playIntoMicrophone(path("sentence.wav")));
  collect(helper, 0.5);
  ASSERT_TRUE(request(helper, {{"cmd", "stop"}}, "t"));
  auto transcript = waitForEvent(helper, "transcript", 60);
  ASSERT_TRUE(transcript);
  // Measured here: no word errors (before the speech gate: "you remember to put up right day").
  EXPECT_LE(wordErrorRate(kSentence, (*transcript)["text"]), 1.0 / 8.0 + 1e-9) << (*transcript)["text"];
}

TEST_F(SpeechAfterSilenceEndToEnd, CallAudioThatStartsAfterSilenceGivesSystemSegments) {
  HelperProcess helper(pulse.env());
  ASSERT_TRUE(waitForEvent(helper, "ready", 20));
  ASSERT_TRUE(pulse.waitForMicrophone());
  auto reply = request(helper, {{"cmd", "meetingStart"}, {"id", "late"}, {"stopWhenCallEnds", false}}, "s");
  ASSERT_TRUE(reply);
  ASSERT_EQ((*reply)["ok"], true) << reply->dump();
  ASSERT_TRUE(waitForEvent(helper, "meetingStarted", 5));
  collect(helper, 3.0);  // the call is digitally silent until the other side speaks
  ASSERT_TRUE(pulse.playToSpeakers(path("sentence.wav")));
  collect(helper, 2.0);
  reply = request(helper, {{"cmd", "meetingStop"}}, "t");
  ASSERT_TRUE(reply);
  ASSERT_TRUE(waitForEvent(helper, "meetingStopped", 60));
  std::string theirs;
  int64_t firstStartMs = -1;
  for (const auto& e : events)
    if (e.value("event", "") == "meetingSegment" && e["source"] == "system") {
      theirs += e["text"].get<std::string>() + " ";
      if (firstStartMs < 0) firstStartMs = e["startMs"].get<int64_t>();
    }
  // Measured here: no word errors (before the speech gate: "the hip-hop friday").
  EXPECT_LE(wordErrorRate(kSentence, theirs), 1.0 / 8.0 + 1e-9) << theirs;
  // On the source's stream clock the sentence begins after the silence.
  EXPECT_GE(firstStartMs, 2500) << theirs;
}

}  // namespace
}  // namespace orlin::testing
