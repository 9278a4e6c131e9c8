// The desktop commands through the controller's dispatcher, with fakes and virtual time.
#include "desktop/desktop.h"
#include "desktop/keys.h"
#include "permissions/permissions.h"
#include "tests/desktop/desktop_fakes.h"
#include "tests/support/controller_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace orlin::testing {
namespace {

// Sends JSON commands through the helper's dispatcher and checks the replies together with what
// reached the fake clipboard, key poster, accessibility tree and window system. SetUp builds the
// helper first, because Desktop registers its commands there, and Desktop works on the fixture's
// fakes and loop. Commands that answer at once go through handle(); those that wait are sent with
// helper->handle() and a rid, and the test then advances virtual time and looks up replies(rid).
// Work on the clipboard's worker thread takes real time, which is what pumpUntil() bridges.
struct DesktopCommands : ControllerFixture {
  FakeClipboard clipboard;
  FakeKeyPoster keys;
  FakeAccessibility accessibility;
  FakeWindowSystem windows;
  FakeTextRecognizer recognizer;
  std::unique_ptr<AudioCapturePermission> audioPermission;
  std::unique_ptr<Desktop> desktop;

  void SetUp() override {
    makeHelper();
    audioPermission = std::make_unique<AudioCapturePermission>(loop, &probes);
    // The trust callback reads the probe on each call, so a test can switch accessibilityTrusted
    // off after SetUp and the next command sees it.
    desktop = std::make_unique<Desktop>(loop, Desktop::Services{&clipboard, &keys, &accessibility, &windows, &recognizer},
                                        [this] { return probes.accessibilityTrusted; }, audioPermission.get());
    desktop->registerCommands(helper->commands());
  }
  void TearDown() override {
    // Desktop holds pointers to the fakes and to audioPermission and uses the loop, so it goes
    // first, while they all still exist. Left to the member destructors, it would outlive the base
    // class's TearDown.
    desktop.reset();
    ControllerFixture::TearDown();
  }

  std::vector<Json> replies(const Json& rid) { return out.replies(rid); }
  // Clipboard reads run on the desktop's worker thread: runs the loop until `done` holds.
  bool pumpUntil(const std::function<bool()>& done) {
    // The deadline is in real time because the worker thread does not follow the loop's virtual
    // clock. A condition that also needs virtual time has to advance the loop inside `done`. After
    // 10 seconds the result is false, so callers assert on it instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      loop.runUntilIdle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  Json handle(Json command, const Json& rid) { return handleOnce(std::move(command), rid); }
};

TEST_F(DesktopCommands, KeyPostsNamedKeysWithCommandAndShiftOnly) {
  Json r = handle({{"cmd", "key"}, {"name", "return"}, {"mods", {"cmd", "shift", "alt"}}}, 1);
  EXPECT_EQ(r["ok"], true);
  ASSERT_EQ(keys.posts.size(), 1u);
  // Three modifiers were sent, but 0x120000 is only 0x100000 plus 0x20000: "alt" adds nothing and
  // does not make the command fail.
  EXPECT_EQ(keys.posts[0], (FakeKeyPoster::Post{36, 0x120000}));
  EXPECT_EQ(handle({{"cmd", "key"}, {"name", "tab"}}, 2)["ok"], true);
  EXPECT_EQ(keys.posts[1], (FakeKeyPoster::Post{48, 0}));
  // An unknown key name and a missing one are both refused; the count staying at 2 shows that
  // neither posted anything.
  EXPECT_EQ(handle({{"cmd", "key"}, {"name", "space"}}, 3)["ok"], false);
  EXPECT_EQ(handle({{"cmd", "key"}}, 4)["ok"], false);
  EXPECT_EQ(keys.posts.size(), 2u);
}

// A key the desktop did not let out (consent refused, dropped as stale, or still waiting after
// the wait) is not reported as posted.
TEST_F(DesktopCommands, KeyRepliesFalseWithTheReasonWhenNothingWasPosted) {
  keys.answer = false;
  Json r = handleOnce({{"cmd", "key"}, {"name", "return"}}, 1);
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["error"], "accessibility");
  // An empty answer stands for a post that is still undecided, unlike the false above, which is a
  // refusal at once. That reply is not there yet after the command, so it is sent without
  // handleOnce and looked up after the wait.
  keys.answer.reset();
  helper->handle({{"cmd", "key"}, {"name", "tab"}, {"rid", 2}});
  loop.runUntilIdle();
  EXPECT_TRUE(replies(2).empty());
  loop.advance(Keys::kPostAnswerWait);
  ASSERT_EQ(replies(2).size(), 1u);
  EXPECT_EQ(replies(2)[0]["ok"], false);
  EXPECT_EQ(replies(2)[0]["error"], "accessibility");
  EXPECT_TRUE(keys.posts.empty());
}

TEST_F(DesktopCommands, InsertRepliesAfterTheRestoreDelay) {
  helper->handle({{"cmd", "insert"}, {"text", "hi"}, {"restoreDelayMs", 100}, {"rid", "a"}});
  ASSERT_TRUE(pumpUntil([&] { return clipboard.writes == 1; }));  // the saved contents came back
  // The 100 ms are not counted from the clipboard write alone: after 0.1 s there is still no
  // reply, and by 0.13 s it is there. Replying earlier would tell the caller that the insert is
  // done before the clipboard is restored.
  loop.advance(0.1);
  EXPECT_TRUE(replies("a").empty());
  loop.advance(0.03);
  auto r = replies("a");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["ok"], true);
  EXPECT_TRUE(r[0]["error"].is_null());
}

// The paste chord follows the front application: the table by window class or application id,
// else a terminal focus seen by the latest context capture, else Ctrl+V.
TEST_F(DesktopCommands, InsertPastesWithTheFrontApplicationsChord) {
  struct Case {
    const char* bundleId;
    const char* name;
    const char* focusSubrole;  // at the latest capture; "" for none
    FakeKeyPoster::Post chord;
    bool primary;
  };
  // Covers the different ways to a chord: xterm through the primary selection, terminals known by
  // their id, an unknown id made a terminal by its captured AXTerminal focus, and ordinary
  // applications. The last row shows that a captured subrole other than a terminal's changes
  // nothing.
  const Case cases[] = {
      {"XTerm", "XTerm", "", {114, 0x20000}, true},
      {"foot", "foot", "", {9, 0x60000}, false},
      {"org.gnome.Terminal", "Terminal", "", {9, 0x60000}, false},
      {"org.example.Shell", "Shell", "AXTerminal", {9, 0x60000}, false},
      {"mousepad", "Mousepad", "", {9, 0x100000}, false},
      {"org.kde.kwrite", "KWrite", "AXSecureTextField", {9, 0x100000}, false},
  };
  int rid = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundleId);
    platform::FrontApplication front;
    front.pid = 4242;
    front.bundleId = c.bundleId;
    front.name = c.name;
    windows.front = front;
    accessibility.focused = *c.focusSubrole ? makeElement({{"AXSubrole", c.focusSubrole}}) : makeElement();
    // The capture has to come before the insert, since the insert relies on the focus that the
    // latest capture saw. Without it the org.example.Shell row would have nothing to mark it as a
    // terminal.
    handle({{"cmd", "context"}}, ++rid);
    keys.posts.clear();
    // With restoreClipboard false there are no old contents to save, so the test needs no
    // pumpUntil and a short advance brings the chord.
    helper->handle({{"cmd", "insert"}, {"text", "hi"}, {"restoreClipboard", false}, {"rid", ++rid}});
    // Checked before time advances: the text has to be in the primary selection before the chord
    // is pressed. The clipboard is shared by all rows, so "foot", right after XTerm, also shows
    // that the primary is empty again.
    EXPECT_EQ(clipboard.primary.empty(), !c.primary);
    loop.advance(0.02);
    ASSERT_EQ(keys.posts.size(), 1u);
    EXPECT_EQ(keys.posts[0], c.chord);
  }
  // A terminal seen in another application's capture does not count for this one.
  windows.front->pid = 7;
  keys.posts.clear();
  helper->handle({{"cmd", "insert"}, {"text", "hi"}, {"restoreClipboard", false}, {"rid", ++rid}});
  loop.advance(0.02);
  ASSERT_EQ(keys.posts.size(), 1u);
  EXPECT_EQ(keys.posts[0], (FakeKeyPoster::Post{9, 0x100000}));
}

// A copy never presses Ctrl+C in a terminal (it interrupts the program running there): terminals
// copy with Ctrl+Shift+C, xterm keeps its selection as the primary selection, which is read while
// xterm owns it. A terminal the table does not know is told by its focus's role, asked now.
TEST_F(DesktopCommands, CopySelectionCopiesWithTheFrontApplicationsChord) {
  struct Case {
    const char* bundleId;
    const char* focusSubrole;  // "" for none
    std::optional<FakeKeyPoster::Post> chord;
    int primaryOwner;  // the process owning the primary selection ("xterm text")
    Json text;
  };
  // An owner equal to the front pid 4242 makes the primary selection usable for XTerm, while owner
  // 99 gives null. In the mousepad row the front application owns the primary too, yet "copied" is
  // expected, because only xterm is read that way.
  const Case cases[] = {
      {"XTerm", "", std::nullopt, 4242, "xterm text"},
      {"XTerm", "", std::nullopt, 99, nullptr},  // another application's primary selection
      {"kitty", "", FakeKeyPoster::Post{8, 0x60000}, 0, "copied"},
      {"org.example.Shell", "AXTerminal", FakeKeyPoster::Post{8, 0x60000}, 0, "copied"},
      {"mousepad", "", FakeKeyPoster::Post{8, 0x100000}, 4242, "copied"},
  };
  int rid = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bundleId) + " " + std::to_string(c.primaryOwner));
    platform::FrontApplication front;
    front.pid = 4242;
    front.bundleId = c.bundleId;
    front.name = c.bundleId;
    windows.front = front;
    accessibility.focused = *c.focusSubrole ? makeElement({{"AXSubrole", c.focusSubrole}}) : makeElement();
    // Set again for each row, so that the check at the end of the loop proves that this row's copy
    // put the user's text back.
    clipboard.contents = {{"UTF8_STRING", "user text"}};
    clipboard.appPrimary = std::make_pair(c.primaryOwner, std::string("xterm text"));
    keys.posts.clear();
    // Plays the application's part: pressing key 8 puts "copied" on the clipboard. Where no key is
    // expected this never runs, so "copied" cannot turn up in an XTerm row.
    keys.onPost = [this](const FakeKeyPoster::Post& p) {
      if (p.key == 8) clipboard.userCopies("copied");
    };
    const int id = ++rid;
    helper->handle({{"cmd", "copySelection"}, {"rid", id}});
    // The copy waits both for the worker thread and for virtual time, so each turn advances the
    // loop by 10 ms between the real pauses of pumpUntil.
    ASSERT_TRUE(pumpUntil([&] {
      loop.advance(0.01);
      return !replies(id).empty();
    }));
    EXPECT_EQ(replies(id)[0]["text"], c.text);
    if (c.chord) {
      ASSERT_EQ(keys.posts.size(), 1u);
      EXPECT_EQ(keys.posts[0], *c.chord);
    } else {
      EXPECT_TRUE(keys.posts.empty());
    }
    EXPECT_EQ(clipboard.readText(), "user text");
  }
  keys.onPost = nullptr;
}

TEST_F(DesktopCommands, InsertWithoutAccessibility) {
  probes.accessibilityTrusted = false;
  // The refusal comes without any advance of the loop: an insert without trust does not start the
  // paste and its restore delay.
  Json r = handle({{"cmd", "insert"}, {"text", "hi"}}, "b");
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["error"], "accessibility");
}

TEST_F(DesktopCommands, CopySelectionRepliesNullWithoutText) {
  helper->handle({{"cmd", "copySelection"}, {"rid", 5}});
  // The chord is posted only after work that may pass through the worker thread, so the test waits
  // for it before moving virtual time. No onPost hook is set here, so the clipboard never changes
  // and after 0.2 s the reply is null.
  ASSERT_TRUE(pumpUntil([&] { return keys.posts.size() == 1; }));
  loop.advance(0.2);
  auto r = replies(5);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0]["text"].is_null());
}

TEST_F(DesktopCommands, ContextAndFocusReplies) {
  accessibility.focused = makeElement({{"AXValue", "abc"}, {"AXRole", "AXTextField"}});
  Json context = handle({{"cmd", "context"}, {"includeText", true}}, 6)["context"];
  // No front application is set, so its keys are missing, and without a caret range the whole
  // value counts as text before the caret.
  EXPECT_EQ(context, (Json{{"secureField", false}, {"textBefore", "abc"}}));
  Json info = handle({{"cmd", "axFocus"}}, 7);
  EXPECT_EQ(info["role"], "AXTextField");
  EXPECT_EQ(info["valueLength"], 3);
  // "(" is an unclosed group and so not a valid regular expression; the reply names the pattern as
  // the problem instead of reporting that no button matched.
  EXPECT_EQ(handle({{"cmd", "axPress"}, {"pattern", "("}}, 8)["error"], "pattern");
  EXPECT_EQ(handle({{"cmd", "shortcut"}, {"key", "z"}, {"mods", {"cmd"}}}, 9)["ok"], true);
  EXPECT_EQ(handle({{"cmd", "shortcut"}}, 10)["ok"], false);
}

TEST_F(DesktopCommands, PermissionsOfScreenAndSystemAudio) {
  EXPECT_EQ(handle({{"cmd", "screenPermission"}}, 11)["granted"], true);
  windows.captureAllowed = false;
  // Asking with `request` does not change the outcome by itself: the reply still reports what the
  // window system allows.
  EXPECT_EQ(handle({{"cmd", "screenPermission"}, {"request", true}}, 12)["granted"], false);
  probes.systemAudioWord = "denied";
  EXPECT_EQ(handle({{"cmd", "systemAudioPermission"}}, 13)["status"], "denied");
  probes.systemAudioWord = "granted";
  EXPECT_EQ(handle({{"cmd", "systemAudioPermission"}, {"request", true}}, 14)["status"], "granted");
}

TEST_F(DesktopCommands, ScreenTextRepliesTheErrorWord) {
  // No front application is set, so there is no window to read; "text" is null and the reason is
  // in "error".
  Json r = handle({{"cmd", "screenText"}}, 15);
  EXPECT_TRUE(r["text"].is_null());
  EXPECT_EQ(r["error"], "no-app");
}

TEST_F(DesktopCommands, CallWindowRepliesTheFindersObject) {
  EXPECT_EQ(handle({{"cmd", "callWindow"}, {"bundleIds", {"x"}}}, 16)["error"], "no-window");
}

TEST_F(DesktopCommands, ObserveRefusesPasswordFieldsAndMissingText) {
  // Refusals are answered at once, which is why handle() can be used here; an accepted observe
  // replies only later. The cases are no focused element, a password field, a value of 20000
  // characters, and missing trust on a field that would otherwise do.
  EXPECT_EQ(handle({{"cmd", "observe"}}, 20)["ok"], false);
  accessibility.focused = makeElement({{"AXValue", "pw"}, {"AXSubrole", "AXSecureTextField"}});
  EXPECT_EQ(handle({{"cmd", "observe"}}, 21)["ok"], false);
  accessibility.focused = makeElement({{"AXValue", std::string(20000, 'x')}});
  EXPECT_EQ(handle({{"cmd", "observe"}}, 22)["ok"], false);
  accessibility.focused = makeElement({{"AXValue", "ok"}});
  probes.accessibilityTrusted = false;
  EXPECT_EQ(handle({{"cmd", "observe"}}, 23)["ok"], false);
}

TEST_F(DesktopCommands, ObserveRepliesWhenTheTimeIsUp) {
  accessibility.focused = makeElement({{"AXValue", "before"}});
  helper->handle({{"cmd", "observe"}, {"seconds", 3}, {"rid", 30}});
  loop.advance(1);
  // The value at 1 s is only a passing state: the reply has to carry the text as it stands when
  // the 3 seconds are over, so "during" must not appear in it.
  accessibility.focused->text["AXValue"] = "during";
  loop.advance(1);
  EXPECT_TRUE(replies(30).empty());
  accessibility.focused->text["AXValue"] = "after";
  loop.advance(1);
  auto r = replies(30);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["ok"], true);
  EXPECT_EQ(r[0]["before"], "before");
  EXPECT_EQ(r[0]["after"], "after");
  // Five more seconds show that the observation has ended and does not answer the same rid twice.
  loop.advance(5);
  EXPECT_EQ(replies(30).size(), 1u);
}

TEST_F(DesktopCommands, ObserveRepliesAtTheFirstTickAfterTheFocusMoves) {
  auto field = makeElement({{"AXValue", "one"}});
  accessibility.focused = field;
  helper->handle({{"cmd", "observe"}, {"rid", 31}});
  loop.advance(1);
  // The tick at 2 s reads "one two" and keeps it. At 3 s the focus is on another element, so the
  // reply uses that last reading and neither "one two three" nor the new element's "elsewhere".
  field->text["AXValue"] = "one two";
  loop.advance(1);
  field->text["AXValue"] = "one two three";  // never read: the focus moves first
  accessibility.focused = makeElement({{"AXValue", "elsewhere"}});
  loop.advance(1);
  auto r = replies(31);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["before"], "one");
  EXPECT_EQ(r[0]["after"], "one two");
}

}  // namespace
}  // namespace orlin::testing
