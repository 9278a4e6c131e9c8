// The inserter against a fake clipboard and fake keys, in virtual time.
#include "desktop/ax.h"
#include "desktop/inserter.h"
#include "desktop/keys.h"
#include "tests/desktop/desktop_fakes.h"

#include <gtest/gtest.h>

#include <limits>

namespace orlin::testing {
namespace {

using platform::ClipboardContents;

// Declaration order matters: the loop takes the clock, ax points at accessibility, and the
// inserter holds on to the loop and the fakes, so it comes last and is destroyed first. The trust
// check is a lambda that reads the member at each call, which lets a test flip trusted after
// construction.
struct InserterTest : ::testing::Test {
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  MainLoop loop{clock};
  FakeClipboard clipboard;
  FakeKeyPoster keys;
  FakeAccessibility accessibility;
  AX ax{&accessibility};
  bool trusted = true;
  Inserter inserter{loop, &clipboard, &keys, &ax, [this] { return trusted; }};

  // called tells a callback that reported failure from one that has not come yet, since ok is
  // false in both cases.
  struct PasteResult {
    bool called = false, ok = false;
    std::optional<std::string> error;
    TimePoint at{};
  };
  // The result is shared with the callback, so it stays valid however late the loop runs it. Apart
  // from a refused paste, which answers inside this call, called stays false until the test
  // advances the loop. The callback stamps at with the loop's virtual time.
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

// The length is passed because the picture bytes contain a NUL: built from the pointer alone, the
// string would stop after 4 bytes instead of 6.
const ClipboardContents kUserContents = {{"image/png", std::string("\x89PNG\0\1", 6)}, {"UTF8_STRING", "hello"}};

TEST_F(InserterTest, PasteRestoresImageAndTextAfterTheDelay) {
  clipboard.contents = kUserContents;
  const TimePoint start = loop.now();
  auto r = paste("dictated", true, 0.6);
  // The text is on the clipboard before paste() returns, while the keystroke follows only once the
  // loop has moved on, so the application cannot paste stale contents.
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
  // 0.02 s up to the keystroke plus the 0.6 s restore delay.
  EXPECT_NEAR(toSeconds(r->at - start), 0.62, 1e-6);
  EXPECT_EQ(clipboard.contents, kUserContents);
}

// Terminals that paste the primary selection get the text there too; the restore gives it up.
TEST_F(InserterTest, APrimaryChordOffersThePrimarySelectionUntilTheRestore) {
  clipboard.contents = kUserContents;
  // The chord has to be set before the paste, which consults it while still inside the call: the
  // primary selection is already filled when paste() returns.
  inserter.chooseChord = [] { return PasteChord{PasteChords::kInsert, platform::KeyFlags::shift, true}; };
  auto r = paste("dictated", true, 0.6);
  EXPECT_EQ(clipboard.primary, Inserter::dictatedContents("dictated"));
  loop.advance(0.02);
  ASSERT_EQ(keys.posts.size(), 1u);
  EXPECT_EQ(keys.posts[0], (FakeKeyPoster::Post{114, 0x20000}));
  loop.advance(0.6);
  ASSERT_TRUE(r->called);
  EXPECT_EQ(clipboard.contents, kUserContents);
  EXPECT_TRUE(clipboard.primary.empty());
}

TEST_F(InserterTest, AUserCopyInTheRestoreWindowWins) {
  clipboard.contents = kUserContents;
  auto r = paste("dictated", true, 0.6);
  loop.advance(0.3);
  // At 0.3 s the keystroke is out and the restore, due at 0.62 s, is still pending. Advancing to
  // 0.8 s passes that point, and the inserter must notice that the clipboard is no longer its own.
  // The paste still counts as successful.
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
  // Spelled out instead of taken from dictatedContents, which other tests compare against, so that
  // a lost or changed marker fails here.
  const ClipboardContents expected = {{"UTF8_STRING", "dictated"},
                                      {"org.nspasteboard.TransientType", ""},
                                      {"org.nspasteboard.source", "app.orlin.desktop"},
                                      {"x-kde-passwordManagerHint", "secret"}};
  EXPECT_EQ(clipboard.contents, expected);
}

TEST_F(InserterTest, AnEmptyClipboardIsClearedAgain) {
  // Nothing was on the clipboard to save, so restoring means emptying it, not leaving the dictated
  // text behind.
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
  // The write count is stricter than comparing contents, which would also match after a write
  // followed by a restore.
  EXPECT_EQ(clipboard.writes, 0);
  loop.advance(1);
  EXPECT_TRUE(keys.posts.empty());
}

// The keystroke did not go out (consent refused, or still asked after the wait): the paste
// fails with the reason and the user's contents are back at once.
TEST_F(InserterTest, APasteWhoseKeystrokeWasNotPostedFailsAndRestoresAtOnce) {
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "dropped" : "never answered");
    // false is an answer that the key was not posted; nullopt gives no answer at all and leaves
    // the callback in keys.unanswered.
    keys.answer = answered ? std::optional<bool>(false) : std::nullopt;
    clipboard.contents = kUserContents;
    const TimePoint start = loop.now();
    auto r = paste("dictated", true, 0.6);
    loop.advance(0.02);
    if (!answered) {
      EXPECT_FALSE(r->called);
      loop.advance(Keys::kPostAnswerWait);
    }
    ASSERT_TRUE(r->called);
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->error, "accessibility");
    // Neither case waits for the 0.6 s restore delay: a refusal fails at 0.02 s, a missing answer
    // kPostAnswerWait later.
    EXPECT_NEAR(toSeconds(r->at - start), 0.02 + (answered ? 0 : Keys::kPostAnswerWait), 1e-6);
    EXPECT_EQ(clipboard.contents, kUserContents);
    // A late answer changes nothing.
    for (auto& done : keys.unanswered) done(true);
    keys.unanswered.clear();
    // Lets timers left over from this round run out before the next one reuses the same loop and
    // clipboard.
    loop.advance(1);
  }
}

// text is empty both before the callback and after an answer without a selection; called tells the
// two apart.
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
  // Plays the application: the copy key makes new text appear on the clipboard while the key is
  // being posted.
  keys.onPost = [this](const FakeKeyPoster::Post& p) {
    if (p.key == 8) clipboard.userCopies("copied text");
  };
  CopyResult r;
  inserter.copySelection([&](std::optional<std::string> t) { r = {true, t}; });
  ASSERT_EQ(keys.posts.size(), 1u);
  EXPECT_EQ(keys.posts[0], (FakeKeyPoster::Post{8, 0x100000}));
  // The two advances bracket the answer between 0.17 and 0.18 s after the copy key.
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
  // No hook answers the copy key, so the clipboard never changes. After the same 0.18 s the answer
  // is no text, and with nothing to undo there is no write either.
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
  // The first restore falls due at about 0.52 s, after this write at 0.1 s; the second follows at
  // about 0.62 s.
  auto second = paste("two", true, 0.5);  // saves "one" and writes "two"
  loop.advance(1);
  EXPECT_TRUE(first->called && second->called);
  // The first sees the second's write and leaves it; the second puts "one" back.
  EXPECT_EQ(clipboard.contents, Inserter::dictatedContents("one"));
}

// X11 pastes are asynchronous: the restore waits until the application fetched the text (at
// most kPasteFetchWait), then the delay; a delay of 0 or below is none, a huge one saturates.
TEST_F(InserterTest, TheRestoreWaitsForTheFetchThenTheDelay) {
  struct Case {
    double delay;
    double fetchAfter;    // seconds after the keystroke the application fetches; < 0: never
    double restoredAt;    // seconds after paste(); < 0: not within a day
  };
  // The keystroke goes out at 0.02 s. A fetch 0.3 s later with a 0.1 s delay gives 0.02 + 0.3 +
  // 0.1 = 0.42. Without a fetch the wait ends after 1 s, so a 0.5 s delay gives 1.52. Negative and
  // NaN delays add nothing.
  const Case cases[] = {
      {0, 0.3, 0.32},        {-5, 0.3, 0.32},       {0.1, 0.3, 0.42},
      {0, -1, 1.02},         {0.5, -1, 1.52},       {1e10, 0.0, -1},
      {0, 0.0, 0.02},        {std::numeric_limits<double>::quiet_NaN(), 0.0, 0.02},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("delay " + std::to_string(c.delay) + " fetch " + std::to_string(c.fetchAfter));
    // Each case gets its own objects, hiding the fixture's, so no timer or saved contents carry
    // over from the row before.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    MainLoop loop{clock};
    FakeClipboard clipboard;
    FakeKeyPoster keys;
    Inserter inserter{loop, &clipboard, &keys, nullptr, [] { return true; }};
    clipboard.contents = kUserContents;
    clipboard.requests = 0;
    bool done = false;
    const TimePoint start = loop.now();
    TimePoint doneAt{};
    inserter.paste("dictated", true, c.delay, [&](bool ok, std::optional<std::string>) {
      done = ok;
      doneAt = loop.now();
    });
    TimerHandle fetch;
    keys.onPost = [&](const FakeKeyPoster::Post&) {
      // Here the count rises inside the post itself. Restoring at 0.02 s therefore needs a
      // starting count taken before the key is posted; one taken afterwards would miss this fetch
      // and wait the full second.
      if (c.fetchAfter == 0) *clipboard.requests += 1;
      else if (c.fetchAfter > 0) fetch = loop.after(seconds(c.fetchAfter), [&] { *clipboard.requests += 1; });
    };
    if (c.restoredAt < 0) {
      loop.advance(86400);
      EXPECT_FALSE(done);
      EXPECT_EQ(clipboard.contents, Inserter::dictatedContents("dictated"));
      continue;
    }
    // Nothing comes back before the application has had its chance.
    loop.advance(c.restoredAt - 0.015);
    EXPECT_FALSE(done);
    EXPECT_EQ(clipboard.contents, Inserter::dictatedContents("dictated"));
    loop.advance(0.03);
    ASSERT_TRUE(done);
    // The tolerance allows the fetch to be noticed up to about 10 ms after it happened.
    EXPECT_NEAR(toSeconds(doneAt - start), c.restoredAt, 0.0101);
    EXPECT_EQ(clipboard.contents, kUserContents);
  }
}

TEST(InserterDelay, SaturatesAndClampsAtZero) {
  EXPECT_EQ(Inserter::saturatedDelay(-1), 0);
  // NaN compares false with everything, so a clamp built on comparisons must be arranged to turn
  // it into 0.
  EXPECT_EQ(Inserter::saturatedDelay(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(Inserter::saturatedDelay(0.25), 0.25);
  EXPECT_EQ(Inserter::saturatedDelay(9.3e12), Inserter::kMaxRestoreDelay);
  EXPECT_EQ(Inserter::saturatedDelay(std::numeric_limits<double>::infinity()), Inserter::kMaxRestoreDelay);
}

// With a background runner the reads leave the main thread: nothing is written or posted until
// the read's result comes back through the loop, and copySelection reads the text the same way.
TEST_F(InserterTest, ReadsRunInTheBackgroundAndComeBackThroughTheLoop) {
  std::vector<std::function<void()>> jobs;
  // Jobs are only collected; the test runs them by hand, which lets it look at the state before
  // the read, after it, and after the loop has delivered the result.
  inserter.background = [&](std::function<void()> job) { jobs.push_back(std::move(job)); };
  clipboard.contents = kUserContents;
  auto r = paste("dictated", true, 0.1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(clipboard.writes, 0);
  jobs[0]();
  EXPECT_EQ(clipboard.writes, 0);  // the result is posted, not applied on the reading thread
  loop.runUntilIdle();
  EXPECT_EQ(clipboard.contents, Inserter::dictatedContents("dictated"));
  loop.advance(1);
  ASSERT_TRUE(r->called);
  EXPECT_EQ(clipboard.contents, kUserContents);

  // Drops the paste's job so that the indexes and counts below refer to the copy alone.
  jobs.clear();
  keys.onPost = [this](const FakeKeyPoster::Post& p) {
    if (p.key == 8) clipboard.userCopies("selected");
  };
  CopyResult copy;
  inserter.copySelection([&](std::optional<std::string> t) { copy = {true, t}; });
  // This first job reads the contents to be restored later; the copy key goes out once its result
  // has come back through the loop.
  ASSERT_EQ(jobs.size(), 1u);
  jobs[0]();
  loop.runUntilIdle();
  loop.advance(0.18);
  ASSERT_EQ(jobs.size(), 2u);  // the copied text is read off the main thread too
  EXPECT_FALSE(copy.called);
  jobs[1]();
  loop.runUntilIdle();
  ASSERT_TRUE(copy.called);
  EXPECT_EQ(copy.text, "selected");
  EXPECT_EQ(clipboard.contents, kUserContents);
}

}  // namespace
}  // namespace orlin::testing
