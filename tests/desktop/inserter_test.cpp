// The inserter against a fake clipboard and fake keys, in virtual time.
#include "desktop/ax.h"
#include "desktop/inserter.h"
#include "tests/desktop/desktop_fakes.h"

#include <gtest/gtest.h>

namespace orlin::testing {
namespace {

using platform::ClipboardContents;

struct InserterTest : ::testing::Test {
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  MainLoop loop{clock};
  FakeClipboard clipboard;
  FakeKeyPoster keys;
  FakeAccessibility accessibility;
  AX ax{&accessibility};
  bool trusted = true;
  Inserter inserter{loop, &clipboard, &keys, &ax, [this] { return trusted; }};

  struct PasteResult {
    bool called = false, ok = false;
    std::optional<std::string> error;
    TimePoint at{};
  };
  std::shared_ptr<PasteResult> paste(const std::string& text, bool restore, double delay) {
    auto r = std::make_shared<PasteResult>();
    inserter.paste(text, restore, delay, [this, r](bool ok, std::optional<std::string> error) {
      r->called = true;
      r->ok = ok;
      r->error = error;
      r->at = loop.now();
    });
    return r;
  }
};

const ClipboardContents kUserContents = {{"image/png", std::string("\x89PNG\0\1", 6)}, {"UTF8_STRING", "hello"}};

TEST_F(InserterTest, PasteRestoresImageAndTextAfterTheDelay) {
  clipboard.contents = kUserContents;
  const TimePoint start = loop.now();
  auto r = paste("dictated", true, 0.6);
  EXPECT_EQ(clipboard.contents, Inserter::dictatedContents("dictated"));
  EXPECT_TRUE(keys.posts.empty());
  loop.advance(0.02);
  ASSERT_EQ(keys.posts.size(), 1u);
  EXPECT_EQ(keys.posts[0], (FakeKeyPoster::Post{9, 0x100000}));
  EXPECT_FALSE(r->called);
  loop.advance(0.6);
  ASSERT_TRUE(r->called);
  EXPECT_TRUE(r->ok);
  EXPECT_FALSE(r->error);
  EXPECT_NEAR(toSeconds(r->at - start), 0.62, 1e-6);
  EXPECT_EQ(clipboard.contents, kUserContents);
}

TEST_F(InserterTest, AUserCopyInTheRestoreWindowWins) {
  clipboard.contents = kUserContents;
  auto r = paste("dictated", true, 0.6);
  loop.advance(0.3);
  clipboard.userCopies("newer");
  loop.advance(0.5);
  ASSERT_TRUE(r->called);
  EXPECT_TRUE(r->ok);
  EXPECT_FALSE(r->error);
  EXPECT_EQ(clipboard.readText(), "newer");
}

TEST_F(InserterTest, WithoutRestoreTheDictatedTextStaysMarked) {
  clipboard.contents = kUserContents;
  auto r = paste("dictated", false, 0.6);
  loop.advance(1);
  ASSERT_TRUE(r->called);
  const ClipboardContents expected = {{"UTF8_STRING", "dictated"},
                                      {"org.nspasteboard.TransientType", ""},
                                      {"org.nspasteboard.source", "app.orlin.desktop"},
                                      {"x-kde-passwordManagerHint", "secret"}};
  EXPECT_EQ(clipboard.contents, expected);
}

TEST_F(InserterTest, AnEmptyClipboardIsClearedAgain) {
  auto r = paste("dictated", true, 0.1);
  loop.advance(1);
  ASSERT_TRUE(r->called);
  EXPECT_TRUE(clipboard.contents.empty());
}

TEST_F(InserterTest, PasteWithoutTrustAnswersAtOnceAndTouchesNothing) {
  trusted = false;
  clipboard.contents = kUserContents;
  auto r = paste("dictated", true, 0.6);
  ASSERT_TRUE(r->called);
  EXPECT_FALSE(r->ok);
  EXPECT_EQ(r->error, "accessibility");
  EXPECT_EQ(clipboard.contents, kUserContents);
  EXPECT_EQ(clipboard.writes, 0);
  loop.advance(1);
  EXPECT_TRUE(keys.posts.empty());
}

struct CopyResult {
  bool called = false;
  std::optional<std::string> text;
};

TEST_F(InserterTest, CopySelectionPrefersTheAccessibleSelection) {
  accessibility.focused = makeElement({{"AXSelectedText", "picked"}});
  clipboard.contents = kUserContents;
  CopyResult r;
  inserter.copySelection([&](std::optional<std::string> t) { r = {true, t}; });
  EXPECT_TRUE(r.called);
  EXPECT_EQ(r.text, "picked");
  EXPECT_TRUE(keys.posts.empty());
  EXPECT_EQ(clipboard.writes, 0);
}

TEST_F(InserterTest, AnEmptyAccessibleSelectionFallsThroughToCopyAndRestores) {
  accessibility.focused = makeElement({{"AXSelectedText", ""}});
  clipboard.contents = kUserContents;
  keys.onPost = [this](const FakeKeyPoster::Post& p) {
    if (p.key == 8) clipboard.userCopies("copied text");
  };
  CopyResult r;
  inserter.copySelection([&](std::optional<std::string> t) { r = {true, t}; });
  ASSERT_EQ(keys.posts.size(), 1u);
  EXPECT_EQ(keys.posts[0], (FakeKeyPoster::Post{8, 0x100000}));
  loop.advance(0.17);
  EXPECT_FALSE(r.called);
  loop.advance(0.01);
  EXPECT_TRUE(r.called);
  EXPECT_EQ(r.text, "copied text");
  EXPECT_EQ(clipboard.contents, kUserContents);
}

TEST_F(InserterTest, CopyWithNothingSelectedLeavesTheClipboardAlone) {
  clipboard.contents = kUserContents;
  CopyResult r;
  inserter.copySelection([&](std::optional<std::string> t) { r = {true, t}; });
  loop.advance(0.18);
  EXPECT_TRUE(r.called);
  EXPECT_FALSE(r.text);
  EXPECT_EQ(clipboard.writes, 0);
  EXPECT_EQ(clipboard.contents, kUserContents);
}

TEST_F(InserterTest, CopyWithoutTrustReportsNoTextAtOnce) {
  trusted = false;
  CopyResult r;
  inserter.copySelection([&](std::optional<std::string> t) { r = {true, t}; });
  EXPECT_TRUE(r.called);
  EXPECT_FALSE(r.text);
  EXPECT_TRUE(keys.posts.empty());
}

TEST_F(InserterTest, OverlappingPastesEachKeepTheirOwnChangeCount) {
  clipboard.contents = kUserContents;
  auto first = paste("one", true, 0.5);
  loop.advance(0.1);
  auto second = paste("two", true, 0.5);  // saves "one" and writes "two"
  loop.advance(1);
  EXPECT_TRUE(first->called && second->called);
  // The first sees the second's write and leaves it; the second puts "one" back.
  EXPECT_EQ(clipboard.contents, Inserter::dictatedContents("one"));
}

}  // namespace
}  // namespace orlin::testing
