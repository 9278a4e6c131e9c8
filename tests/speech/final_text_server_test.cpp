// The final text of a dictation from the transcription server, against a scripted in-memory
// server and transcriber, in virtual time: the server's text when it answers, the on-device
// text when it fails or passes its bound, and the main thread never waits for it.
#include "speech/final_text_server.h"
#include "speech/background_task.h"
#include "speech/server_final_transcriber.h"
#include "tests/speech/pump.h"
#include "tests/support/captured_output.h"
#include "tests/support/fake_audio.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace orlin {
namespace {

// Answers each request from `answer`; a request can be held until released.
class ScriptedServer final : public platform::TranscriptionServer {
 public:
  std::function<Result<platform::ServerTranscript>()> answer = [] { return platform::ServerTranscript{"served", {}}; };
  bool hold = false;
  std::vector<platform::TranscriptionRequest> requests;
  std::vector<Duration> timeouts;

  Result<platform::ServerTranscript> transcribe(const platform::LocalEndpoint&, const platform::TranscriptionRequest& r,
                                                Duration timeout) override {
    std::unique_lock lock(mutex_);
    // Recorded before the wait, so count() sees a request that is still held.
    requests.push_back(r);
    timeouts.push_back(timeout);
    // Waiting lets go of mutex_, which release() and count() need while a request is held.
    released_.wait(lock, [&] { return !hold; });
    return answer();
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      hold = false;
    }
    released_.notify_all();
  }
  size_t count() {
    std::lock_guard lock(mutex_);
    return requests.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
};

// Members are built from top to bottom and destroyed in reverse: the loop and the server come
// before finalText, which refers to both, and finalText before the transcriber that uses it.
struct Harness {
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  MainLoop loop{clock};
  testing::CapturedOutput out;
  ScriptedServer server;
  // The endpoint is only a loopback address to pass on; ScriptedServer ignores it and opens no
  // connection.
  FinalTextServer finalText{loop, &server, {"http://127.0.0.1:9", "tiny"}};
  std::shared_ptr<testing::FakeTranscriber> onDevice = std::make_shared<testing::FakeTranscriber>();
  std::shared_ptr<ServerFinalTranscriber> transcriber =
      ServerFinalTranscriber::create(onDevice, finalText, "en-US", {"Orlin", "GitLab"});
  std::optional<std::string> text;

  // The order matters: a held request has to be let go before background work can end, and only
  // then can the loop run what that work posted, while the members it may touch still exist.
  ~Harness() {
    server.release();
    waitForBackgroundTasks();
    loop.runUntilIdle();
  }
  // Feeds `seconds` of audio and finishes.
  void dictate(double seconds) {
    // A constant signal at 16 kHz, fed in one call: 2.0 seconds make 32000 samples. Only the
    // length matters to these tests.
    std::vector<int16_t> samples(static_cast<size_t>(seconds * 16000), 100);
    transcriber->feed(samples);
    transcriber->finish([this](const std::string& t) { text = t; });
  }
  bool logged(const std::string& part) {
    for (const auto& l : out.logLines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

TEST(FinalTextServer, DescribesWhichEngineGivesFinalText) {
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  MainLoop loop{clock};
  testing::CapturedOutput out;
  ScriptedServer server;
  struct Case {
    const char* address;
    // Null stands for a build without an HTTP client; even a loopback address is then unavailable.
    platform::TranscriptionServer* client;
    std::string description;
    bool enabled;
  };
  const Case cases[] = {
      {"", &server, "on-device", false},
      {"http://127.0.0.1:8178", &server, "server: http://127.0.0.1:8178", true},
      {"unix:/run/whisper.sock", &server, "server: unix:/run/whisper.sock", true},
      {"http://10.0.0.5:8178", &server,
       "unavailable: http://10.0.0.5:8178 is not on this machine; text is only sent to the loopback address or a Unix "
       "socket",
       false},
      {"http://127.0.0.1:8178", nullptr, "unavailable: this build has no HTTP client", false},
  };
  for (const Case& c : cases) {
    FinalTextServer f(loop, c.client, {c.address, ""});
    EXPECT_EQ(f.description(), c.description) << c.address;
    EXPECT_EQ(f.enabled(), c.enabled) << c.address;
  }
  EXPECT_EQ(server.count(), 0u);  // nothing is sent to describe it
  EXPECT_EQ(transcriptionLanguage("en-US"), "en");
  // The region is cut at an underscore as well as at a hyphen.
  EXPECT_EQ(transcriptionLanguage("pt_BR"), "pt");
  // The empty term is left out and leaves no stray comma.
  EXPECT_EQ(transcriptionPrompt({"Orlin", "", "GitLab"}), "Orlin, GitLab");
  // 1.5 s plus 0.3 s for each of the 10 seconds of audio gives 4.5 s.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(FinalTextServer::bound(10)).count(), 4500);
}

TEST(ServerFinalTranscriber, TheServersTextIsTheFinalTextAndPartialsStayOnDevice) {
  Harness h;
  std::vector<std::string> partials;
  h.transcriber->onPartial = [&](const std::string& p) { partials.push_back(p); };
  // Called as the on-device engine would call it, before any audio is finished, to show that the
  // transcriber passes partials through.
  h.onDevice->onPartial("we need");
  EXPECT_EQ(partials, std::vector<std::string>{"we need"});
  // The spaces at both ends must be gone from the final text checked below.
  h.server.answer = [] { return platform::ServerTranscript{"  We need to buy milk.  ", {}}; };
  h.dictate(2.0);
  EXPECT_EQ(h.onDevice->samplesFed, 32000u);
  // The answer is made off the main thread, so the loop has to be pumped until it arrives.
  ASSERT_TRUE(testing::pumpUntil(h.loop, [&] { return h.text.has_value(); }));
  EXPECT_EQ(*h.text, "We need to buy milk.");  // without waiting for the on-device text
  ASSERT_EQ(h.server.count(), 1u);
  const auto& r = h.server.requests[0];
  EXPECT_EQ(r.samples.size(), 32000u);
  EXPECT_EQ(r.model, "tiny");
  EXPECT_EQ(r.language, "en");
  EXPECT_EQ(r.prompt, "Orlin, GitLab");
  // The same bound is handed to the client as its timeout: 1.5 s + 2 × 0.3 s = 2100 ms.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(h.server.timeouts[0]).count(), 2100);
  h.onDevice->deliver("we need to buy milk");  // late: nothing more happens
  EXPECT_EQ(*h.text, "We need to buy milk.");
}

TEST(ServerFinalTranscriber, AFailingServerLeavesTheOnDeviceText) {
  struct Case {
    const char* name;
    PlatformError error;
  };
  const Case cases[] = {
      {"refused", {"orlin.transcription", 1, "no server at http://127.0.0.1:9"}},
      {"error status", {"orlin.transcription", 3, "the transcription server answered with status 500"}},
      {"malformed", {"orlin.transcription", 4, "the transcription server's answer holds no text"}},
  };
  for (const Case& c : cases) {
    // Each failure is tried with the on-device text arriving before and after it, since the
    // transcriber has to hold on to whichever comes first.
    for (bool onDeviceFirst : {true, false}) {
      Harness h;
      h.server.answer = [&] { return Result<platform::ServerTranscript>(c.error); };
      h.dictate(1.0);
      if (onDeviceFirst) h.onDevice->deliver("we need to buy milk");
      // The log line shows that the main loop has dealt with the failure, so the check for a
      // missing text below does not run too early.
      ASSERT_TRUE(testing::pumpUntil(h.loop, [&] { return h.logged(c.error.description); })) << c.name;
      if (!onDeviceFirst) {
        EXPECT_FALSE(h.text) << c.name;  // waits for the on-device text
        h.onDevice->deliver("we need to buy milk");
      }
      // Checked without pumping again: the text must be there as soon as both the failure and the
      // on-device text are in.
      ASSERT_TRUE(h.text) << c.name;
      EXPECT_EQ(*h.text, "we need to buy milk") << c.name;
      EXPECT_TRUE(h.logged("transcription server failed, the on-device text is used: " + c.error.description)) << c.name;
    }
  }
}

// A stalled server: at its bound (1.5 s + 0.3 s per second of audio) the on-device text goes,
// and an answer after that changes nothing.
TEST(ServerFinalTranscriber, AStalledServerIsLeftAtItsBound) {
  Harness h;
  h.server.hold = true;
  h.dictate(5.0);
  h.onDevice->deliver("on device");
  // The request must have reached the server before time moves on, so that what is tested is a
  // stalled answer and not a request that was never sent.
  ASSERT_TRUE(testing::pumpUntil(h.loop, [&] { return h.server.count() == 1; }));
  // Five seconds of audio give a bound of 1.5 + 5 × 0.3 = 3.0 s. The two steps stop at 2.99 s and
  // 3.01 s, just before and just after it.
  h.loop.advance(2.99);
  EXPECT_FALSE(h.text);
  h.loop.advance(0.02);
  ASSERT_TRUE(h.text);
  EXPECT_EQ(*h.text, "on device");
  EXPECT_TRUE(h.logged("transcription server gave no answer within 3000 ms, the on-device text is used"));
  // Lets the late answer through to the main loop, where it must not replace the text already
  // given.
  h.server.release();
  waitForBackgroundTasks();
  h.loop.runUntilIdle();
  EXPECT_EQ(*h.text, "on device");
}

TEST(ServerFinalTranscriber, CancelDropsEverything) {
  Harness h;
  h.server.hold = true;
  h.dictate(1.0);
  // Cancelled with the request still held, so the answer can only arrive afterwards.
  h.transcriber->cancel();
  EXPECT_TRUE(h.onDevice->cancelled);
  h.server.release();
  waitForBackgroundTasks();
  // Goes well past the bound for one second of audio, 1.8 s, so neither the late answer nor the
  // expired bound may produce a text.
  h.loop.advance(5.0);
  EXPECT_FALSE(h.text);
}

}  // namespace
}  // namespace orlin
