// Synthetic keys and the CLIPBOARD selection against a private X server, with zenity and xclip
// as the other applications.
#include <gtest/gtest.h>

#include "platform/linux/x11/x11_clipboard.h"
#include "platform/linux/x11/x11_keys.h"
#include "platform/linux/x11/x11_windows.h"
#include "tests/desktop/scripted_clipboard_owner.h"
#include "tests/desktop/x11_test_support.h"
#include "tests/support/x_server.h"

#include <X11/extensions/XInput2.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace orlin::testing {
namespace {

using platform::ClipboardContents;
namespace KeyFlags = platform::KeyFlags;

class X11DesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new XServer();
    if (server->ok()) server->exportToThisProcess();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(server->ok()) << server->error(); }

  ChildProcess startEntry(const std::string& title, bool password = false) {
    ChildProcess::Options o;
    o.env = server->env();
    o.env["GTK_A11Y"] = "none";
    o.pipeStdout = true;
    std::vector<std::string> argv = {"zenity", "--entry", "--title=" + title, "--text=Type here"};
    if (password) argv.push_back("--hide-text");
    ChildProcess child(argv, o);
    EXPECT_TRUE(waitForActiveTitle(windows, title)) << "zenity did not come up";
    // A dialog is active a moment before its entry takes keys.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return child;
  }

  static XServer* server;
  platform::X11WindowSystem windows;
};
XServer* X11DesktopTest::server = nullptr;

TEST_F(X11DesktopTest, PostedLettersAndReturnReachTheFocusedEntry) {
  ChildProcess entry = startEntry("keys");
  platform::X11KeyPoster keys;
  keys.post(4, 0);                 // h
  keys.post(34, 0);                // i
  keys.post(4, KeyFlags::shift);   // H
  keys.post(36, 0);                // Return ends the dialog
  EXPECT_EQ(readAll(entry, 10), "hiH\n");
  EXPECT_EQ(entry.wait(10), 0);
}

TEST_F(X11DesktopTest, KeycodesFollowTheEvdevTable) {
  EXPECT_EQ(platform::X11KeyPoster::xKeycode(9), 55);   // v
  EXPECT_EQ(platform::X11KeyPoster::xKeycode(36), 36);  // Return
  EXPECT_EQ(platform::X11KeyPoster::xKeycode(53), 9);   // Escape
  EXPECT_EQ(platform::X11KeyPoster::xKeycode(114), 118);  // Insert
  EXPECT_FALSE(platform::X11KeyPoster::xKeycode(52));
  EXPECT_FALSE(platform::X11KeyPoster::xKeycode(500));
}

// The device's name, as the X server lists it, while it exists.
bool syntheticDeviceListed() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  int count = 0;
  XIDeviceInfo* info = XIQueryDevice(display, XIAllDevices, &count);
  bool found = false;
  for (int i = 0; i < count; ++i)
    if (std::string(info[i].name).rfind(platform::X11KeyPoster::kDevicePrefix, 0) == 0) found = true;
  XIFreeDeviceInfo(info);
  XCloseDisplay(display);
  return found;
}

TEST_F(X11DesktopTest, TheSyntheticDeviceGoesSoonAfterTheLastKeystroke) {
  platform::X11KeyPoster keys;
  keys.post(53, 0);
  EXPECT_TRUE(syntheticDeviceListed());
  EXPECT_TRUE(eventually([] { return !syntheticDeviceListed(); }, 10));
}

TEST_F(X11DesktopTest, ReadsEveryTargetOfAnotherOwner) {
  platform::X11Clipboard other;  // another client with several targets
  const std::string png("\x89PNG\r\n\x1a\n\0\x01\x02", 11);
  const ClipboardContents original = {{"UTF8_STRING", "caf\xC3\xA9"}, {"image/png", png}, {"text/html", "<b>x</b>"}};
  other.write(original);

  platform::X11Clipboard clipboard;
  const ClipboardContents read = clipboard.read();
  ASSERT_EQ(read.size(), 5u);  // the three, and the text's two other names
  EXPECT_EQ(read[0], original[0]);
  EXPECT_EQ(read[1], original[1]);
  EXPECT_EQ(read[2], original[2]);
  EXPECT_EQ(clipboard.readText(), "caf\xC3\xA9");
}

TEST_F(X11DesktopTest, ServesTheContentsToOtherClients) {
  platform::X11Clipboard clipboard;
  clipboard.write({{"UTF8_STRING", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93"},
                   {"org.nspasteboard.TransientType", ""},
                   {"x-kde-passwordManagerHint", "secret"}});
  EXPECT_EQ(runOutput({"xclip", "-selection", "clipboard", "-o"}, server->env()), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93");
  auto targets = runOutput({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"}, server->env());
  ASSERT_TRUE(targets);
  EXPECT_NE(targets->find("org.nspasteboard.TransientType"), std::string::npos);
  EXPECT_NE(targets->find("x-kde-passwordManagerHint"), std::string::npos);
  EXPECT_NE(targets->find("text/plain;charset=utf-8"), std::string::npos);
  EXPECT_EQ(runOutput({"xclip", "-selection", "clipboard", "-o", "-t", "x-kde-passwordManagerHint"}, server->env()),
            "secret");
}

TEST_F(X11DesktopTest, ChangeCountFollowsEveryNewOwner) {
  platform::X11Clipboard clipboard;
  const uint64_t start = clipboard.changeCount();
  clipboard.write({{"UTF8_STRING", "ours"}});
  const uint64_t afterOurs = clipboard.changeCount();
  EXPECT_GT(afterOurs, start);
  EXPECT_EQ(clipboard.changeCount(), afterOurs);  // nothing happened since

  ChildProcess::Options o;
  o.env = server->env();
  o.pipeStdin = true;
  ChildProcess xclip({"xclip", "-selection", "clipboard", "-i"}, o);
  ASSERT_EQ(::write(xclip.stdinFd(), "theirs", 6), 6);
  xclip.closeStdin();
  EXPECT_TRUE(eventually([&] { return clipboard.changeCount() > afterOurs; }));
  EXPECT_TRUE(eventually([&] { return clipboard.readText() == std::optional<std::string>("theirs"); }));
  xclip.stop();
}

TEST_F(X11DesktopTest, LargeContentsTravelInIncrementsBothWays) {
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);

  platform::X11Clipboard clipboard;
  clipboard.write({{"UTF8_STRING", big}});
  auto out = runOutput({"xclip", "-selection", "clipboard", "-o"}, server->env(), 30);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), big.size());
  EXPECT_TRUE(*out == big);

  TempDir dir;
  const std::string path = dir.path() + "/big.bin";
  std::ofstream(path, std::ios::binary) << big;
  ChildProcess::Options o;
  o.env = server->env();
  o.quiet = true;
  ChildProcess xclip({"xclip", "-selection", "clipboard", "-t", "application/x-big", "-i", path}, o);
  ASSERT_TRUE(eventually([&] {
    auto targets = runOutput({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"}, server->env());
    return targets && targets->find("application/x-big") != std::string::npos;
  }));
  const ClipboardContents read = clipboard.read();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].type, "application/x-big");
  EXPECT_EQ(read[0].data.size(), big.size());
  EXPECT_TRUE(read[0].data == big);
  xclip.stop();
}

// PRIMARY serves the same contents until a plain write, which gives it up; CLIPBOARD stays.
TEST_F(X11DesktopTest, AWriteWithPrimaryServesBothSelectionsUntilThePlainWrite) {
  platform::X11Clipboard clipboard;
  clipboard.writeWithPrimary({{"UTF8_STRING", "caf\xC3\xA9"}});
  EXPECT_EQ(runOutput({"xclip", "-selection", "primary", "-o"}, server->env()), "caf\xC3\xA9");
  EXPECT_EQ(runOutput({"xclip", "-selection", "clipboard", "-o"}, server->env()), "caf\xC3\xA9");
  clipboard.write({{"UTF8_STRING", "restored"}});
  EXPECT_FALSE(runOutput({"xclip", "-selection", "primary", "-o"}, server->env()));
  EXPECT_EQ(runOutput({"xclip", "-selection", "clipboard", "-o"}, server->env()), "restored");
}

TEST_F(X11DesktopTest, EmptyContentsGiveTheSelectionUp) {
  platform::X11Clipboard clipboard;
  clipboard.write({{"UTF8_STRING", "x"}});
  clipboard.write({});
  EXPECT_TRUE(clipboard.read().empty());
  EXPECT_FALSE(clipboard.readText());
}

TEST_F(X11DesktopTest, CtrlVPastesTheClipboardIntoTheEntry) {
  ChildProcess entry = startEntry("paste");
  platform::X11Clipboard clipboard;
  clipboard.write({{"UTF8_STRING", "na\xC3\xAFve \xE2\x9C\x93"}});
  platform::X11KeyPoster keys;
  keys.post(9, KeyFlags::command);
  // The entry fetches the clipboard asynchronously; Return must not overtake it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  keys.post(36, 0);
  EXPECT_EQ(readAll(entry, 10), "na\xC3\xAFve \xE2\x9C\x93\n");
}

// Each answer belongs to its request: an answer that comes after its request gave up is not
// taken for the data of the next type.
TEST_F(X11DesktopTest, ALateAnswerIsNotTakenForTheNextType) {
  // a is asked first and answered 0.2 s after its request gave up, while b (asked then) is awaited.
  ScriptedClipboardOwner owner({{"text/a", {"late a", 0.7}}, {"text/b", {"the b", 0.3}}});
  ASSERT_TRUE(owner.ok());
  platform::X11Clipboard clipboard;
  const ClipboardContents expected = {{"text/b", "the b"}};
  EXPECT_EQ(clipboard.read(), expected);
}

// A read ends within its budget (2 s) in all, whatever the owner does: no answers at all, or an
// INCR transfer that never ends.
TEST_F(X11DesktopTest, AWholeReadIsBounded) {
  using Answer = ScriptedClipboardOwner::Answer;
  const std::map<std::string, Answer> scripts[] = {
      {{"text/a", {"", 0, true}}, {"text/b", {"", 0, true}}, {"text/c", {"", 0, true}}, {"text/d", {"", 0, true}},
       {"text/e", {"", 0, true}}, {"text/f", {"", 0, true}}},
      {{"image/png", {std::string(1000, 'x'), 0.1, false, true}}},
  };
  for (const auto& script : scripts) {
    ScriptedClipboardOwner owner(script);
    ASSERT_TRUE(owner.ok());
    platform::X11Clipboard clipboard;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(clipboard.read().empty());
    EXPECT_FALSE(clipboard.readText());
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(took, 2 * 2.0 + 1.0);  // two reads of at most 2 s each, with room for a slow machine
  }
}

// Reads may run on another thread while the main thread asks for the change count and writes.
TEST_F(X11DesktopTest, ReadsRunOnAnyThread) {
  ScriptedClipboardOwner owner({{"UTF8_STRING", {"from the owner", 0.3}}});
  ASSERT_TRUE(owner.ok());
  platform::X11Clipboard clipboard;
  const uint64_t before = clipboard.changeCount();
  std::optional<std::string> text;
  std::thread reader([&] { text = clipboard.readText(); });
  for (int i = 0; i < 20; ++i) clipboard.changeCount();
  reader.join();
  EXPECT_EQ(text, "from the owner");
  clipboard.write({{"UTF8_STRING", "ours"}});
  EXPECT_GT(clipboard.changeCount(), before);
  EXPECT_EQ(clipboard.readText(), "ours");
}

}  // namespace
}  // namespace orlin::testing

namespace orlin::testing {
namespace {

// A paste overlapping a shortcut press: keys, writes, change counts and reads from several threads
// at once, each through the one poster and the one clipboard (which keep their connections to
// one thread each). Ends with the text written last and every key accounted for.
TEST_F(X11DesktopTest, KeysAndClipboardFromSeveralThreadsAtOnce) {
  ChildProcess entry = startEntry("threads");
  platform::X11KeyPoster keys;
  platform::X11Clipboard clipboard;
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) keys.post(4, 0);  // h
    });
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        clipboard.write({{"UTF8_STRING", "text " + std::to_string(t)}});
        clipboard.changeCount();
        clipboard.readText();
      }
    });
  }
  for (auto& t : threads) t.join();
  const auto text = clipboard.readText();
  EXPECT_TRUE(text == "text 0" || text == "text 1") << text.value_or("(none)");
  keys.post(36, 0);  // Return ends the dialog with what was typed
  EXPECT_EQ(readAll(entry, 10), std::string(20, 'h') + "\n");
  EXPECT_EQ(entry.wait(10), 0);
}

}  // namespace
}  // namespace orlin::testing
