/*
 * Runs SegmentTranscriber against a scripted speech engine and checks which texts, logs and
 * completions come out. A test sets the engine's script, calls make, feeds samples and then
 * finishes or cancels. The engine's work goes on beside the test thread, so Harness::pump keeps
 * running the main loop until the awaited condition holds. The callbacks append to one list of
 * strings, which lets a test compare the content and the order of results together.
 */
#include "meetings/segment_transcriber.h"

#include "tests/meetings/meeting_fakes.h"
#include "tests/support/captured_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace orlin {
namespace {

using testing::speech;

struct Recorded {
  std::vector<std::string> calls;  // "final:text@s-e" or "volatile:text"
};

// t is declared last and so destroyed first, while the engine, the loop and the rec its callbacks
// write to still exist. make must come before feed or finish, since t is null until then.
struct Harness {
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  MainLoop loop{clock};
  testing::CapturedOutput out;
  testing::FakeSpeechEngine engine;
  Recorded rec;
  std::unique_ptr<SegmentTranscriber> t;

  void make(std::vector<std::string> cs = {}) {
    t = std::make_unique<SegmentTranscriber>(engine, loop, "en-US", std::move(cs));
    t->setOnFinal([this](const std::string& text, double s, double e) {
      char buf[64];
      // Two decimals keep the expected strings exact: 0.5 and 1.75 become "@0.50-1.75".
      std::snprintf(buf, sizeof buf, "@%.2f-%.2f", s, e);
      rec.calls.push_back("final:" + text + buf);
    });
    t->setOnVolatile([this](const std::string& text) { rec.calls.push_back("volatile:" + text); });
  }
  void feed(size_t n = 1600) {
    std::vector<int16_t> s(n, 100);
    t->feed(s);
  }
  // One feed of the engine's stream for each buffer: the next waits until it has been taken.
  bool feedAlone(size_t n = 1600) {
    // The target is relative to what was fed before, so the call can be repeated: after 1600
    // samples, the next call waits for 3200.
    const size_t before = engine.totalFed;
    feed(n);
    return pump([&] { return engine.totalFed >= before + n; });
  }
  bool finishAndWait() {
    bool done = false;
    t->finish([&] { done = true; });
    return pump([&] { return done; });
  }
  // The deadline is in real time, not on the harness's virtual clock, because the engine's work
  // takes real time. The loop runs before each check so that the condition sees what was just
  // delivered.
  bool pump(const std::function<bool()>& until, double realSeconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    while (std::chrono::steady_clock::now() < end) {
      loop.runUntilIdle();
      if (until()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return until();
  }
  // Despite the parameter's name, the text may stand anywhere in a log line.
  bool logged(const std::string& prefix) {
    for (const auto& l : out.logLines())
      if (l.find(prefix) != std::string::npos) return true;
    return false;
  }
};

TEST(SegmentTranscriber, VolatileRepeatsAreDroppedAndFinalsClearTheText) {
  Harness h;
  std::vector<std::vector<platform::SpeechResult>> script = {
      {speech("hello", false), speech(" hello\n", false)},
      {speech("hello world", true, 0.5, 1.75)},
      {speech("hello", false)},  // equal to the text before the final: still passed on
      {speech("   ", true, 2, 3)},
  };
  h.engine.script.onFeed = [&](size_t i, size_t) { return i < script.size() ? script[i] : std::vector<platform::SpeechResult>{}; };
  h.make();
  // Feeding one buffer at a time ties buffer i to script[i]; buffers that queued up would reach
  // the engine as one feed and shift the script.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(h.feedAlone());
  ASSERT_TRUE(h.finishAndWait());
  // " hello\n" equals "hello" once trimmed and is dropped. The final is followed by an empty
  // volatile text, which also resets the comparison, so the next "hello" passes. The blank final
  // gives no final call but still clears the text.
  EXPECT_EQ(h.rec.calls, (std::vector<std::string>{"volatile:hello", "final:hello world@0.50-1.75", "volatile:",
                                                   "volatile:hello", "volatile:"}));
}

TEST(SegmentTranscriber, NonFiniteTimes) {
  Harness h;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  h.engine.script.onFinish = [&](size_t) -> Result<std::vector<platform::SpeechResult>> {
    return std::vector<platform::SpeechResult>{speech("a", true, nan, 2), speech("b", true, 1.5, inf)};
  };
  h.make();
  h.feed();
  ASSERT_TRUE(h.finishAndWait());
  // A start that is not finite becomes 0, and an end that is not finite becomes the start: (nan,
  // 2) gives 0.00-2.00 and (1.5, inf) gives 1.50-1.50.
  EXPECT_EQ(h.rec.calls, (std::vector<std::string>{"final:a@0.00-2.00", "volatile:", "final:b@1.50-1.50", "volatile:"}));
}

TEST(SegmentTranscriber, AtMostAHundredContextualStrings) {
  Harness h;
  std::vector<std::string> many;
  for (int i = 0; i < 150; ++i) many.push_back("word" + std::to_string(i));
  h.make(many);
  // Nothing was fed, yet the engine must have been opened once.
  ASSERT_TRUE(h.finishAndWait());
  Harness none;
  none.make();
  ASSERT_TRUE(none.finishAndWait());
  std::lock_guard a(h.engine.mutex);
  ASSERT_EQ(h.engine.opened.size(), 1u);
  EXPECT_EQ(h.engine.opened[0].contextualStrings.size(), 100u);
  // The first hundred are kept in their order, word0 to word99, and the last fifty are dropped.
  EXPECT_EQ(h.engine.opened[0].contextualStrings.back(), "word99");
  EXPECT_TRUE(h.engine.opened[0].volatileResults);
  std::lock_guard b(none.engine.mutex);
  EXPECT_TRUE(none.engine.opened[0].contextualStrings.empty());
}

TEST(SegmentTranscriber, StartFailureIsLoggedAndFinishStillCompletes) {
  Harness h;
  h.engine.openError = PlatformError{"speech", 1, "no model for en-US"};
  h.make();
  h.feed();
  // The completion must arrive even though the engine never opened; otherwise whoever waits for
  // finish would wait forever.
  ASSERT_TRUE(h.finishAndWait());
  EXPECT_TRUE(h.logged("meeting analyzer start failed: no model for en-US"));
  EXPECT_TRUE(h.logged("meeting finalize failed: "));
  EXPECT_TRUE(h.rec.calls.empty());
}

TEST(SegmentTranscriber, ResultsFailureEndsTheText) {
  Harness h;
  h.engine.script.feedError = PlatformError{"speech", 2, "decoder broke"};
  h.make();
  h.feed();
  h.feed();
  ASSERT_TRUE(h.finishAndWait());
  EXPECT_TRUE(h.logged("meeting transcriber results ended: decoder broke"));
  // Once a feed has failed, the engine is not asked to finish, though the caller's completion
  // still comes.
  EXPECT_EQ(h.engine.finishes, 0);
}

TEST(SegmentTranscriber, FinalizeFailureIsLogged) {
  Harness h;
  h.engine.script.onFinish = [](size_t) -> Result<std::vector<platform::SpeechResult>> {
    return PlatformError{"speech", 3, "finalize broke"};
  };
  h.make();
  h.feed();
  ASSERT_TRUE(h.finishAndWait());
  EXPECT_TRUE(h.logged("meeting finalize failed: finalize broke"));
}

TEST(SegmentTranscriber, FinishTranscribesEverythingQueued) {
  Harness h;
  h.engine.script.onFinish = [](size_t fed) -> Result<std::vector<platform::SpeechResult>> {
    // The engine's total is returned as the text, so the result itself shows how much arrived: 50
    // feeds of 320 samples are 16000.
    return std::vector<platform::SpeechResult>{speech(std::to_string(fed), true, 0, 1)};
  };
  h.make();
  for (int i = 0; i < 50; ++i) h.feed(320);
  ASSERT_TRUE(h.finishAndWait());
  EXPECT_EQ(h.rec.calls.front(), "final:16000@0.00-1.00");
}

// Audio that queues while the engine is busy with a recognition goes to it in one feed, so a
// slow recognition does not fall further behind buffer by buffer; five seconds at most at once.
TEST(SegmentTranscriber, AudioQueuedDuringARecognitionGoesInAtOnce) {
  Harness h;
  std::mutex mutex;
  std::condition_variable changed;
  bool busy = false, release = false;
  std::vector<size_t> fedSoFar;
  h.engine.script.onFeed = [&](size_t i, size_t soFar) {
    std::unique_lock lock(mutex);
    fedSoFar.push_back(soFar);
    // Only the first feed blocks. It reports that it is busy and holds the engine until the test
    // releases it.
    if (i == 0) {
      busy = true;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
    }
    return std::vector<platform::SpeechResult>{};
  };
  h.make();
  h.feed();
  {
    std::unique_lock lock(mutex);
    // Without this wait some of the 60 buffers could join the first feed, and the expected totals
    // would vary.
    changed.wait(lock, [&] { return busy; });
  }
  for (int i = 0; i < 60; ++i) h.feed(1600);  // 6 s while the first recognition runs
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  ASSERT_TRUE(h.finishAndWait());
  std::lock_guard lock(mutex);
  // Totals after each feed: 1600 first, then 80000 more (five seconds at 16000 samples a second),
  // then the remaining 16000 of the 96000 that queued.
  EXPECT_EQ(fedSoFar, (std::vector<size_t>{1600, 1600 + 80000, 1600 + 96000}));
}

TEST(SegmentTranscriber, CancelStopsResultsAndCompletion) {
  Harness h;
  h.engine.script.onFeed = [](size_t, size_t) { return std::vector<platform::SpeechResult>{speech("x", true, 0, 1)}; };
  h.make();
  h.feed();
  bool done = false;
  h.t->finish([&] { done = true; });
  // The loop has not run since finish, so neither the result nor the completion can have been
  // delivered yet; cancel must hold back both. The feed after it must be harmless.
  h.t->cancel();
  h.feed();
  // The condition is never true, so this just runs the loop for 0.2 s to let anything late show
  // itself.
  h.pump([] { return false; }, 0.2);
  EXPECT_FALSE(done);
  EXPECT_TRUE(h.rec.calls.empty());
  // The finish callback refers to done, which would be destroyed before h, so the transcriber goes
  // first.
  h.t.reset();
}

TEST(SegmentTranscriber, CancelAfterFinishKeepsWhatWasDelivered) {
  Harness h;
  h.engine.script.onFeed = [](size_t, size_t) { return std::vector<platform::SpeechResult>{speech("kept", true, 0, 1)}; };
  h.make();
  h.feed();
  ASSERT_TRUE(h.finishAndWait());
  h.t->cancel();
  // Runs whatever the cancel may have left in the loop before the calls are compared.
  h.loop.runUntilIdle();
  EXPECT_EQ(h.rec.calls, (std::vector<std::string>{"final:kept@0.00-1.00", "volatile:"}));
}

TEST(SegmentTranscriber, FeedsFromAnotherThread) {
  Harness h;
  h.make();
  std::thread capture([&] {
    for (int i = 0; i < 500; ++i) h.feed(160);
  });
  // Joined before finish, so all 500 feeds of 160 samples come before it and none of the 80000 may
  // be lost.
  capture.join();
  ASSERT_TRUE(h.finishAndWait());
  EXPECT_EQ(h.engine.totalFed, 80000u);
}

}  // namespace
}  // namespace orlin
