// Screen text: window choice, picture size, the text limit and every error word, with fakes.
#include "desktop/screen_text.h"
#include "tests/desktop/desktop_fakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orlin::testing {
namespace {

// Runs ScreenText against a fake window system and a fake recognizer. A test adds windows, sets
// the recognizer's lines or an error, and calls run, which starts frontWindow and turns the loop
// until the callback has delivered a text or an error word. SetUp puts pid 9 in front, so windows
// of that pid are the candidates. Size, choice and joining are also tested directly through the
// static functions.
struct ScreenTextTest : ::testing::Test {
  MainLoop loop;
  FakeWindowSystem windows;
  FakeTextRecognizer recognizer;
  // Holds the loop and pointers to both fakes, so it is declared after them and destroyed before
  // them.
  std::unique_ptr<ScreenText> screen = std::make_unique<ScreenText>(loop, &windows, &recognizer);

  void SetUp() override {
    platform::FrontApplication app;
    app.pid = 9;
    windows.front = app;
  }
  struct Answer {
    bool called = false;
    std::optional<std::string> text, error;
  };
  // Runs frontWindow and waits (bounded) for the answer on the loop.
  Answer run() {
    Answer a;
    screen->frontWindow([&](std::optional<std::string> t, std::optional<std::string> e) { a = {true, t, e}; });
    // After ten seconds without an answer, a comes back with called false and both optionals
    // empty, so the test fails instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!a.called && std::chrono::steady_clock::now() < deadline) {
      loop.runUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return a;
  }
  void window(uint64_t id, int pid, double w, double h) { windows.list.push_back({id, pid, 0, 0, 0, w, h}); }
};

// Each side is capped on its own: 1500x900 doubles to 3000x1800 and becomes 2400x1800. Fractions
// go after the doubling, so 400.7 gives 801, not 800.
TEST_F(ScreenTextTest, PictureSizesAreDoubledAndCappedPerSide) {
  EXPECT_EQ(ScreenText::pictureSize(1000, 700), std::make_pair(2000, 1400));
  EXPECT_EQ(ScreenText::pictureSize(1500, 900), std::make_pair(2400, 1800));
  EXPECT_EQ(ScreenText::pictureSize(400.7, 300.2), std::make_pair(801, 600));
}

TEST_F(ScreenTextTest, TheLargestSuitableWindowOfTheAppIsChosen) {
  window(1, 9, 800, 600);
  window(2, 3, 1200, 900);  // another application
  window(3, 9, 1000, 700);
  window(4, 9, 1000, 700);  // same area: the earlier wins
  auto chosen = ScreenText::chooseWindow(windows.list, 9);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->id, 3u);
  // Both windows fail on one side only, 120 wide and 80 high.
  EXPECT_FALSE(ScreenText::chooseWindow({{1, 9, 0, 0, 0, 120, 400}, {2, 9, 0, 0, 0, 400, 80}}, 9));
}

TEST_F(ScreenTextTest, CapturesTheChosenWindowAtTwiceItsSize) {
  window(1, 9, 800, 600);
  window(3, 9, 1000, 700);
  recognizer.lines = {"first line", "second line"};
  Answer a = run();
  EXPECT_EQ(a.text, "first line\nsecond line");
  EXPECT_FALSE(a.error);
  std::lock_guard lock(windows.mutex);
  EXPECT_EQ(windows.captures, (std::vector<std::pair<int, int>>{{2000, 1400}}));
}

// The loop is not run here: the callback must have come before frontWindow returns, and no picture
// may have been taken.
TEST_F(ScreenTextTest, ImmediateFailures) {
  windows.captureAllowed = false;
  bool called = false;
  screen->frontWindow([&](std::optional<std::string> t, std::optional<std::string> e) {
    called = true;
    EXPECT_FALSE(t);
    EXPECT_EQ(e, "screen-recording");
  });
  EXPECT_TRUE(called);
  windows.captureAllowed = true;
  windows.front.reset();
  called = false;
  screen->frontWindow([&](std::optional<std::string>, std::optional<std::string> e) {
    called = true;
    EXPECT_EQ(e, "no-app");
  });
  EXPECT_TRUE(called);
  EXPECT_TRUE(windows.captures.empty());
}

TEST_F(ScreenTextTest, NarrowWindowsGiveNoWindow) {
  window(1, 9, 100, 400);
  EXPECT_EQ(run().error, "no-window");
}

TEST_F(ScreenTextTest, CaptureAndRecognitionFailures) {
  window(1, 9, 800, 600);
  // An empty description falls back to the fixed word; any other is passed on as it is.
  windows.captureError = PlatformError{"x", 1, ""};
  EXPECT_EQ(run().error, "capture-failed");
  windows.captureError = PlatformError{"x", 1, "The window went away."};
  EXPECT_EQ(run().error, "The window went away.");
  windows.captureError.reset();
  recognizer.error = PlatformError{"ocr", 2, "Recognition failed."};
  EXPECT_EQ(run().error, "Recognition failed.");
}

TEST_F(ScreenTextTest, NoTextIsTheEmptyStringAndLongTextIsCut) {
  window(1, 9, 800, 600);
  Answer empty = run();
  EXPECT_EQ(empty.text, "");
  EXPECT_FALSE(empty.error);
  // Joined, this is 3000 + 1 + 2999 = 6000 characters, cut to 4000. The last "a" is at 2999, the
  // line break at 3000 and the first "b" at 3001.
  recognizer.lines = {std::string(3000, 'a'), std::string(2999, 'b')};
  Answer longText = run();
  ASSERT_TRUE(longText.text);
  EXPECT_EQ(longText.text->size(), 4000u);
  EXPECT_EQ(longText.text->substr(2999, 3), "a\nb");
}

TEST_F(ScreenTextTest, TheLimitCountsGraphemeClusters) {
  std::string flags;
  for (int i = 0; i < 4001; ++i) flags += "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // one flag, two code points
  const std::string cut = ScreenText::joinLines({flags});
  // A flag takes 8 bytes, so 4000 whole flags remain; counting code points would have left only
  // 2000.
  EXPECT_EQ(cut.size(), 4000u * 8);
}

}  // namespace
}  // namespace orlin::testing
