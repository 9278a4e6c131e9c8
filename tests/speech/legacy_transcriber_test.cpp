// The plain recognizer path against a scripted engine, with its 3-second limit in virtual time.
#include "speech/legacy_transcriber.h"
#include "speech/background_task.h"
#include "tests/speech/fake_speech_engine.h"
#include "tests/speech/pump.h"

#include <gtest/gtest.h>

namespace orlin::testing {
namespace {

// The destructor's body runs before the members are destroyed, so its wait ends while the engine
// and the loop still exist. The callbacks write into this fixture, and the tests pump or advance
// the loop before they read what arrived.
class LegacyTranscriberTest : public ::testing::Test {
 protected:
  MainLoop loop{std::make_shared<VirtualClock>()};
  FakeSpeechEngine engine;
  // Recognition threads end on their own and use the engine until then.
  ~LegacyTranscriberTest() override { waitForBackgroundTasks(); }
  std::vector<std::string> partials;
  std::vector<std::string> delivered;

  // A language without a model gives a null transcriber, so the callback is attached only when
  // there is one.
  std::shared_ptr<LegacyTranscriber> make(std::vector<std::string> contextual = {}) {
    auto t = LegacyTranscriber::create(engine, loop, "en-US", std::move(contextual));
    if (t) t->onPartial = [this](const std::string& text) { partials.push_back(text); };
    return t;
  }
  void feed(LiveTranscriber& t, size_t n) {
    std::vector<int16_t> samples(n, 3);
    t.feed(samples);
  }
  void finish(LiveTranscriber& t) {
    t.finish([this](const std::string& text) { delivered.push_back(text); });
  }
};

TEST_F(LegacyTranscriberTest, ALanguageWithoutAModelHasNoTranscriber) {
  EXPECT_EQ(LegacyTranscriber::create(engine, loop, "de-DE", {}), nullptr);
  EXPECT_TRUE(engine.opened().empty());
}

TEST_F(LegacyTranscriberTest, EveryResultIsPassedOnAndTheFinalResultDelivered) {
  auto script = engine.script("en-US");
  script->at(100, {provisional("good"), provisional("good")});
  script->at(200, {finalResult("Good morning", 0.4), provisional(" every")});
  script->onFinish(std::vector<platform::SpeechResult>{finalResult(" everyone")});
  auto t = make();
  feed(*t, 200);
  finish(*t);
  ASSERT_TRUE(pumpUntil(loop, [&] { return !delivered.empty(); }));
  // Provisional text follows the final text and is replaced by the next result: "Good morning" + "
  // every" becomes "Good morning" + " everyone". Five results give six entries, because the
  // complete text is reported once more at the end.
  EXPECT_EQ(partials, (std::vector<std::string>{"good", "good", "Good morning", "Good morning every",
                                                "Good morning everyone", "Good morning everyone"}));
  EXPECT_EQ(delivered, std::vector<std::string>{"Good morning everyone"});
  loop.advance(5.0);
  EXPECT_EQ(delivered.size(), 1u);  // the time limit then finds nothing to do
}

TEST_F(LegacyTranscriberTest, AFinalResultOneSecondAfterFinishWinsOverTheLimit) {
  auto script = engine.script("en-US");
  script->at(100, {provisional("almost")});
  script->onFinish(std::vector<platform::SpeechResult>{finalResult("almost done")});
  script->holdFinish(true);
  auto t = make();
  feed(*t, 100);
  finish(*t);
  // Virtual time may move only once recognition is inside the held finish call; otherwise the
  // second could pass before the situation under test exists.
  script->waitForFinishCall();
  loop.advance(1.0);
  script->holdFinish(false);
  ASSERT_TRUE(pumpUntil(loop, [&] { return !delivered.empty(); }));
  // One second has passed already, so this reaches four seconds after finish, beyond the limit. A
  // second delivery would show in the vector.
  loop.advance(3.0);
  EXPECT_EQ(delivered, std::vector<std::string>{"almost done"});
}

TEST_F(LegacyTranscriberTest, TheLimitDeliversTheLatestTextUntrimmedAfterThreeSeconds) {
  auto script = engine.script("en-US");
  script->at(100, {provisional("latest text ")});
  script->holdFinish(true);
  auto t = make();
  feed(*t, 100);
  // The text must have arrived before finish, or the limit could find nothing to deliver.
  ASSERT_TRUE(pumpUntil(loop, [&] { return !partials.empty(); }));
  finish(*t);
  script->waitForFinishCall();
  // 2.9 seconds stay below the limit and the next 0.2 make 3.1, so the two steps enclose it.
  loop.advance(2.9);
  EXPECT_TRUE(delivered.empty());
  loop.advance(0.2);
  EXPECT_EQ(delivered, std::vector<std::string>{"latest text "});
  script->holdFinish(false);  // the final result comes too late: nothing more is delivered
  // The condition never holds, so this pumps for its full allowance and gives the late result time
  // to arrive.
  pumpUntil(loop, [] { return false; }, 0.2);
  t.reset();
  loop.runUntilIdle();
  EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(LegacyTranscriberTest, NothingHeardWithinTheLimitGivesEmptyText) {
  engine.script("en-US")->holdFinish(true);
  auto t = make();
  finish(*t);
  engine.script("en-US")->waitForFinishCall();
  loop.advance(3.0);
  EXPECT_EQ(delivered, std::vector<std::string>{""});
  // The fixture's destructor waits for the recognition thread, which cannot end while its finish
  // call is held.
  engine.script("en-US")->holdFinish(false);
}

TEST_F(LegacyTranscriberTest, AnErrorAfterFinishDeliversTheLatestText) {
  auto script = engine.script("en-US");
  script->at(100, {provisional("before the error")});
  script->onFinish(PlatformError{"orlin.speech", 2, "broken"});
  auto t = make();
  feed(*t, 100);
  finish(*t);
  // The test has not advanced the clock yet, so this delivery comes from the error and not from
  // the limit.
  ASSERT_TRUE(pumpUntil(loop, [&] { return !delivered.empty(); }));
  EXPECT_EQ(delivered, std::vector<std::string>{"before the error"});
  loop.advance(4.0);
  EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(LegacyTranscriberTest, AnErrorBeforeFinishShowsOnlyThroughTheLimit) {
  auto script = engine.script("en-US");
  script->at(100, {provisional("said")});
  // The count runs over both feeds: the first 100 samples give "said", the second 100 reach 200
  // and fail.
  script->failFeedAt(200, PlatformError{"orlin.speech", 2, "broken"});
  auto t = make();
  feed(*t, 100);
  ASSERT_TRUE(pumpUntil(loop, [&] { return !partials.empty(); }));
  feed(*t, 100);
  ASSERT_TRUE(pumpUntil(loop, [&] { return script->samplesFed() == 200; }));
  // The sample count can reach 200 before the error has been handled, so the loop is pumped a
  // little longer.
  pumpUntil(loop, [] { return false; }, 0.1);
  EXPECT_TRUE(delivered.empty());
  finish(*t);
  pumpUntil(loop, [] { return false; }, 0.1);
  EXPECT_TRUE(delivered.empty());
  loop.advance(3.0);
  EXPECT_EQ(delivered, std::vector<std::string>{"said"});
}

TEST_F(LegacyTranscriberTest, ContextualStringsAreCutToTheFirstHundred) {
  std::vector<std::string> strings(150, "word");
  auto t = make(strings);
  finish(*t);
  // Opening happens on a recognition thread and does not follow virtual time, so the stream may
  // still be unopened here and the next line waits for it.
  loop.advance(3.0);
  ASSERT_TRUE(pumpUntil(loop, [&] { return !engine.opened().empty(); }));
  EXPECT_EQ(engine.opened().front().contextualStrings.size(), 100u);
}

TEST_F(LegacyTranscriberTest, CancelLeavesAPendingCompletionToTheLimit) {
  auto script = engine.script("en-US");
  script->at(100, {provisional("cut short")});
  auto t = make();
  feed(*t, 100);
  ASSERT_TRUE(pumpUntil(loop, [&] { return !partials.empty(); }));
  finish(*t);
  // Cancelling after finish must not lose the completion, even when the test also drops its
  // reference to the transcriber. The partial text heard so far is still delivered.
  t->cancel();
  t.reset();
  loop.runUntilIdle();
  loop.advance(3.0);
  EXPECT_EQ(delivered, std::vector<std::string>{"cut short"});  // once, by the limit or the end of input
}

}  // namespace
}  // namespace orlin::testing
