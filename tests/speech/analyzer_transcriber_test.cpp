// The analyzer transcriber against a scripted engine.
#include "speech/analyzer_transcriber.h"
#include "speech/background_task.h"
#include "tests/speech/fake_speech_engine.h"
#include "tests/speech/pump.h"
#include "tests/support/captured_output.h"

#include <gtest/gtest.h>

#include <thread>

namespace orlin::testing {
namespace {

// Runs the transcriber against an engine whose answers depend on how many samples it has been fed
// in total, and checks the text, confidence and log lines that come out. A test scripts the engine
// for "en-US", creates the transcriber through make(), feeds audio, then finishes or cancels it.
// Recognition runs on background threads, so the tests pump the loop until partials or completions
// reach the expected state instead of looking right after a call. The callbacks write into the
// fixture's members, so completions has to be zero before each wait for a finish.
class AnalyzerTranscriberTest : public ::testing::Test {
 protected:
  MainLoop loop{std::make_shared<VirtualClock>()};
  FakeSpeechEngine engine;
  // Recognition threads end on their own and use the engine until then.
  ~AnalyzerTranscriberTest() override { waitForBackgroundTasks(); }
  CapturedOutput output;
  std::vector<std::string> partials;
  std::optional<std::string> finalText;
  int completions = 0;
  // Taken inside the completion callback, so a test can compare it with the thread that pumps the
  // loop.
  std::thread::id completionThread;

  // The partial callback captures the fixture. The test gets a shared pointer, so it can drop its
  // reference while recognition is still going on.
  std::shared_ptr<AnalyzerTranscriber> make(std::vector<std::string> contextual = {}) {
    auto t = AnalyzerTranscriber::create(engine, loop, "en-US", std::move(contextual));
    t->onPartial = [this](const std::string& text) { partials.push_back(text); };
    return t;
  }
  // The value 100 carries no meaning; scripts react to the count alone, so two calls with 100
  // samples reach a result set at 200.
  void feedSamples(LiveTranscriber& t, size_t n) {
    std::vector<int16_t> samples(n, 100);
    t.feed(samples);
  }
  // Returns at once if completions is already above zero, so a second use in one test needs the
  // counter reset. A failed ASSERT here leaves this helper only, and the test body goes on.
  void finishAndWait(LiveTranscriber& t) {
    t.finish([this](const std::string& text) {
      finalText = text;
      ++completions;
      completionThread = std::this_thread::get_id();
    });
    ASSERT_TRUE(pumpUntil(loop, [&] { return completions > 0; }));
  }
  bool logged(const std::string& line) {
    for (const auto& l : output.logLines())
      if (l.find(line) != std::string::npos) return true;
    return false;
  }
};

TEST_F(AnalyzerTranscriberTest, ProvisionalThenFinalResults) {
  auto script = engine.script("en-US");
  script->at(100, {provisional("hel")});
  script->at(200, {provisional("hello")});
  script->at(300, {finalResult("Hello.")});
  auto t = make();
  for (int i = 0; i < 3; ++i) {
    feedSamples(*t, 100);
    // Waiting for each partial before feeding more ties every result to its own buffer: one entry
    // after 100 samples, two after 200, three after 300.
    ASSERT_TRUE(pumpUntil(loop, [&] { return partials.size() == size_t(i + 1); }));
  }
  finishAndWait(*t);
  EXPECT_EQ(partials, (std::vector<std::string>{"hel", "hello", "Hello."}));
  EXPECT_EQ(finalText, "Hello.");
  EXPECT_EQ(completionThread, std::this_thread::get_id());
}

TEST_F(AnalyzerTranscriberTest, JoinsResultsAsDeliveredAndKeepsTrailingProvisionalText) {
  auto script = engine.script("en-US");
  script->at(100, {finalResult("Hello.")});
  script->at(200, {provisional(" world ")});
  auto t = make();
  // A single buffer of 200 samples passes both script points, so both results come from one feed.
  // They are joined without an added separator: "Hello." and " world " give "Hello. world ", and
  // the outer blanks go only from the final text.
  feedSamples(*t, 200);
  finishAndWait(*t);
  EXPECT_EQ(partials, (std::vector<std::string>{"Hello.", "Hello. world "}));
  EXPECT_EQ(finalText, "Hello. world");  // trimmed
}

TEST_F(AnalyzerTranscriberTest, IdenticalProvisionalResultsArePublishedOnce) {
  engine.script("en-US")->at(100, {provisional("hello"), provisional("hello")});
  auto t = make();
  feedSamples(*t, 100);
  finishAndWait(*t);
  EXPECT_EQ(partials, std::vector<std::string>{"hello"});
}

TEST_F(AnalyzerTranscriberTest, ContextualStringsAreCutToTheFirstHundred) {
  struct Case {
    size_t given, passed;
  };
  for (const Case& c : {Case{0, 0}, Case{40, 40}, Case{150, 100}}) {
    std::vector<std::string> strings;
    for (size_t i = 0; i < c.given; ++i) strings.push_back("word" + std::to_string(i));
    const size_t before = engine.opened().size();
    auto t = make(strings);
    finishAndWait(*t);
    ASSERT_EQ(engine.opened().size(), before + 1);
    // A local copy of the list, so that the reference to its last entry stays valid for the checks
    // below.
    const auto opened = engine.opened();
    const auto& options = opened.back();
    ASSERT_EQ(options.contextualStrings.size(), c.passed) << c.given;
    if (c.passed) {
      // With 150 strings given, the last one passed is "word99", which shows that the front of the
      // list is kept.
      EXPECT_EQ(options.contextualStrings.back(), "word" + std::to_string(c.passed - 1));
    }
    EXPECT_TRUE(options.volatileResults);
    // Without this the next round's finishAndWait would return before its own completion had come.
    completions = 0;
  }
}

TEST_F(AnalyzerTranscriberTest, NoSpeechGivesEmptyTextAndNoConfidence) {
  auto t = make();
  feedSamples(*t, 16000);
  finishAndWait(*t);
  EXPECT_EQ(finalText, "");
  EXPECT_EQ(t->confidence(), 0.0);
  EXPECT_TRUE(partials.empty());
}

TEST_F(AnalyzerTranscriberTest, ConfidenceAveragesTheRunsThatHaveOne) {
  engine.script("en-US")->at(100, {finalResult({{"Good", 0.9}, {" morning", std::nullopt}}), provisional(" every")});
  engine.script("en-US")->onFinish(std::vector<platform::SpeechResult>{finalResult(" everyone", 0.5)});
  auto t = make();
  feedSamples(*t, 100);
  finishAndWait(*t);
  EXPECT_EQ(finalText, "Good morning everyone");
  // The plain mean of 0.9 and 0.5. " morning" has no confidence and is left out instead of
  // counting as zero, and the runs are not weighted by length. The provisional " every" is
  // replaced by the final " everyone".
  EXPECT_DOUBLE_EQ(t->confidence(), 0.7);
}

TEST_F(AnalyzerTranscriberTest, AudioAfterFinishOrCancelIsIgnored) {
  auto script = engine.script("en-US");
  auto t = make();
  feedSamples(*t, 300);
  finishAndWait(*t);
  feedSamples(*t, 500);
  EXPECT_EQ(script->samplesFed(), 300u);

  // A second engine keeps this count apart from the 300 samples above.
  FakeSpeechEngine other;
  auto c = AnalyzerTranscriber::create(other, loop, "en-US", {});
  c->cancel();
  feedSamples(*c, 500);
  c.reset();
  // The count is read only after the recognition thread has ended, and the local engine must
  // outlive that thread.
  waitForBackgroundTasks();
  EXPECT_EQ(other.script("en-US")->samplesFed(), 0u);
}

TEST_F(AnalyzerTranscriberTest, CancelAndDropNeverWaitForTheEngine) {
  auto script = engine.script("en-US");
  script->holdFeed(true);  // the engine is busy with the first buffer until released
  auto t = make();
  for (int i = 0; i < 100; ++i) feedSamples(*t, 512);
  t->cancel();
  t.reset();  // returns while the engine still holds the recognition thread
  auto dropped = make();
  feedSamples(*dropped, 512);
  dropped.reset();
  // Has to come before the wait below, which needs the held recognition threads to end.
  script->holdFeed(false);
  waitForBackgroundTasks();
  loop.runUntilIdle();
  EXPECT_TRUE(partials.empty());
  // The first transcriber alone was given 100 * 512 = 51200 samples, so feeding its whole queue
  // would break this limit of 32000.
  EXPECT_LT(script->samplesFed(), 2 * 16000u);  // the queue behind the held buffers was dropped
}

TEST_F(AnalyzerTranscriberTest, CancelEndsWithoutCompletionOrMorePartials) {
  auto script = engine.script("en-US");
  script->holdFinish(true);
  script->onFinish(std::vector<platform::SpeechResult>{finalResult("late")});
  auto t = make();
  feedSamples(*t, 100);
  t->finish([this](const std::string&) { ++completions; });
  // Makes the cancel land while the engine is inside its finish call, with the result "late" still
  // to come.
  script->waitForFinishCall();
  t->cancel();
  script->holdFinish(false);
  t.reset();
  loop.runUntilIdle();
  EXPECT_EQ(completions, 0);
  EXPECT_TRUE(partials.empty());
}

TEST_F(AnalyzerTranscriberTest, FeedNeverWaitsForTheEngine) {
  auto script = engine.script("en-US");
  script->holdFeed(true);
  auto t = make();
  for (int i = 0; i < 2000; ++i) feedSamples(*t, 512);  // 64 s of audio queue up
  script->holdFeed(false);
  finishAndWait(*t);
  // 2000 * 512 = 1024000 samples: unlike a cancel, a finish lets the queued audio reach the engine
  // first.
  EXPECT_EQ(script->samplesFed(), 2000u * 512u);
}

TEST_F(AnalyzerTranscriberTest, AStartFailureIsLoggedAndGivesEmptyText) {
  engine.openFailures["en-US"] = PlatformError{"orlin.speech", 1, "no model"};
  auto t = make();
  feedSamples(*t, 100);
  finishAndWait(*t);
  EXPECT_EQ(finalText, "");
  EXPECT_TRUE(logged("analyzer start failed: no model"));
}

TEST_F(AnalyzerTranscriberTest, AResultsFailureKeepsTheTextSoFar) {
  auto script = engine.script("en-US");
  script->at(100, {finalResult("kept")});
  script->failFeedAt(200, PlatformError{"orlin.speech", 2, "engine broke"});
  auto t = make();
  feedSamples(*t, 100);
  // "kept" must have been published before the next buffer takes the total to 200 and triggers the
  // failure.
  ASSERT_TRUE(pumpUntil(loop, [&] { return !partials.empty(); }));
  feedSamples(*t, 100);
  finishAndWait(*t);
  EXPECT_EQ(finalText, "kept");
  EXPECT_TRUE(logged("transcriber results ended: engine broke"));
  // Once feeding has failed, the engine is not asked to finish; the text already gathered is
  // delivered as it is.
  EXPECT_FALSE(script->finishCalled());
}

TEST_F(AnalyzerTranscriberTest, AFinalizeFailureStillDeliversTheTextSoFar) {
  auto script = engine.script("en-US");
  script->at(100, {finalResult("so far"), provisional(" and")});
  script->onFinish(PlatformError{"orlin.speech", 2, "could not finish"});
  auto t = make();
  feedSamples(*t, 100);
  finishAndWait(*t);
  // The provisional " and" counts too, as no final result came to replace it.
  EXPECT_EQ(finalText, "so far and");
  EXPECT_TRUE(logged("finalize failed: could not finish"));
}

TEST_F(AnalyzerTranscriberTest, FinishKeepsTheTranscriberAliveUntilItDelivers) {
  engine.script("en-US")->at(100, {finalResult("still here")});
  auto t = make();
  feedSamples(*t, 100);
  std::weak_ptr<AnalyzerTranscriber> weak = t;
  t->finish([this](const std::string& text) {
    finalText = text;
    ++completions;
  });
  // Drops the test's only owning reference, so from here the pending finish has to keep the object
  // alive. The expired weak pointer below shows that this hold ends with the delivery.
  t.reset();
  ASSERT_TRUE(pumpUntil(loop, [&] { return completions > 0; }));
  EXPECT_EQ(finalText, "still here");
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace orlin::testing
