// The desktop commands of the built helper on a private X desktop with a session bus: paste
// into a GTK entry with the clipboard restored, context, focus, press, screen text, call window.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <iterator>

#include "platform/linux/x11/x11_clipboard.h"
#include "platform/linux/x11/x11_windows.h"
#include "tests/desktop/scripted_clipboard_owner.h"
#include "tests/desktop/x11_test_support.h"
#include "tests/support/helper_process.h"
#include "tests/support/pulse_server.h"
#include "tests/support/x_server.h"

namespace orlin::testing {
namespace {

class DesktopE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    XServer::Options options;
    options.sessionBus = true;
    server = new XServer(options);
    if (server->ok()) server->exportToThisProcess();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server->ok()) << server->error();
    helper = std::make_unique<HelperProcess>(server->env());
    ASSERT_TRUE(helper->waitForEvent("ready", 20));
  }
  void TearDown() override {
    if (helper) {
      helper->closeInput();
      helper->wait(10);
    }
  }

  ChildProcess start(const std::vector<std::string>& argv, const std::string& title) {
    ChildProcess::Options o;
    o.env = server->env();
    o.pipeStdout = true;
    ChildProcess child(argv, o);
    EXPECT_TRUE(waitForActiveTitle(windows, title)) << "the window did not come up";
    return child;
  }
  // Waits until the helper sees a focused accessible in the front window.
  bool focusVisible() {
    int rid = 1000;
    return eventually([&] {
      auto r = helper->request({{"cmd", "axFocus"}}, ++rid);
      return r && r->contains("role");
    }, 20);
  }
  static bool selectionOwned(const char* selection) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const bool owned = XGetSelectionOwner(d, XInternAtom(d, selection, False)) != 0;
    XCloseDisplay(d);
    return owned;
  }
  std::optional<std::string> clip(const std::string& target) {
    return runOutput({"xclip", "-selection", "clipboard", "-o", "-t", target}, server->env());
  }

  static XServer* server;
  std::unique_ptr<HelperProcess> helper;
  platform::X11WindowSystem windows;
};
XServer* DesktopE2E::server = nullptr;

const std::string kDictated = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x9C\x93";

TEST_F(DesktopE2E, InsertPastesIntoTheEntryAndRestoresTheClipboard) {
  ChildProcess entry = start({"zenity", "--entry", "--title=Dictation target", "--text=Say"}, "Dictation target");
  ASSERT_TRUE(focusVisible());

  // Another application owns the clipboard with several types.
  platform::X11Clipboard otherApp;
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  otherApp.write({{"UTF8_STRING", "user text"}, {"text/html", "<i>user text</i>"}, {"image/png", png}});

  auto reply = helper->request({{"cmd", "insert"}, {"text", kDictated}, {"restoreDelayMs", 800}}, "ins", 20);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["ok"], true);
  EXPECT_TRUE((*reply)["error"].is_null());

  EXPECT_EQ(clip("UTF8_STRING"), "user text");
  EXPECT_EQ(clip("text/html"), "<i>user text</i>");
  EXPECT_EQ(clip("image/png"), png);

  auto context = helper->request({{"cmd", "context"}, {"includeText", true}}, "ctx");
  ASSERT_TRUE(context);
  const Json& c = (*context)["context"];
  EXPECT_EQ(c["appName"], "Zenity");
  EXPECT_EQ(c["windowTitle"], "Dictation target");
  EXPECT_EQ(c["textBefore"], kDictated);
  EXPECT_EQ(c["secureField"], false);

  auto key = helper->request({{"cmd", "key"}, {"name", "return"}}, "ret");
  ASSERT_TRUE(key);
  EXPECT_EQ((*key)["ok"], true);
  EXPECT_EQ(readAll(entry, 10), kDictated + "\n");
}

// xterm pastes the primary selection with Shift+Insert (Ctrl+V reaches the shell as ^V): the
// text arrives through what the terminal hands to `cat`, and the user's clipboard comes back.
TEST_F(DesktopE2E, InsertPastesIntoXtermThroughThePrimarySelection) {
  TempDir dir;
  const std::string file = dir.path() + "/typed";
  ChildProcess term = start({"xterm", "-u8", "-T", "Terminal target", "-e", "sh", "-c", "cat > " + file},
                            "Terminal target");
  platform::X11Clipboard otherApp;
  otherApp.write({{"UTF8_STRING", "user text"}});

  auto reply = helper->request({{"cmd", "insert"}, {"text", kDictated}, {"restoreDelayMs", 300}}, "ins", 20);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["ok"], true);
  EXPECT_EQ(clip("UTF8_STRING"), "user text");
  EXPECT_FALSE(runOutput({"xclip", "-selection", "primary", "-o"}, server->env()));  // given up

  auto key = helper->request({{"cmd", "key"}, {"name", "return"}}, "ret");
  ASSERT_TRUE(key);
  std::string typed;
  EXPECT_TRUE(eventually([&] {
    std::ifstream in(file);
    typed.assign(std::istreambuf_iterator<char>(in), {});
    return typed == kDictated + "\n";
  }, 20)) << typed;
}

// After a paste the helper owns the restored clipboard; at its end it hands the contents to the
// clipboard manager (Xfce's, in xfsettingsd), so they outlive it. Without a manager the end is not
// held up.
TEST_F(DesktopE2E, TheRestoredClipboardOutlivesTheHelperWhereAClipboardManagerRuns) {
  for (const bool managed : {true, false}) {
    SCOPED_TRACE(managed ? "with a clipboard manager" : "without one");
    TempDir home;
    ChildProcess manager;
    if (managed) {
      ChildProcess::Options o;
      o.env = server->env();
      o.env["HOME"] = home.path();
      o.env["XDG_CONFIG_HOME"] = home.path() + "/config";
      o.quiet = true;
      manager = ChildProcess({"xfsettingsd", "--disable-wm-check"}, o);
      ASSERT_TRUE(eventually([&] { return selectionOwned("CLIPBOARD_MANAGER"); }, 20)) << "xfsettingsd took no clipboard";
    }
    auto trusted = helper->request({{"cmd", "requestAccessibility"}}, "a11y", 10);  // starts the bus
    ASSERT_TRUE(trusted && (*trusted)["granted"] == true);
    {
      platform::X11Clipboard otherApp;
      otherApp.write({{"UTF8_STRING", "before"}, {"text/html", "<b>before</b>"}});
      auto reply = helper->request({{"cmd", "insert"}, {"text", "dictated"}, {"restoreDelayMs", 50}}, "ins", 20);
      ASSERT_TRUE(reply);
      EXPECT_EQ((*reply)["ok"], true);
    }  // the other application has ended: the helper owns what it restored
    EXPECT_EQ(clip("UTF8_STRING"), "before");
    const auto ending = std::chrono::steady_clock::now();
    helper->closeInput();
    EXPECT_EQ(helper->wait(10), 0);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - ending).count(), 3.0);
    helper.reset();
    if (managed) {
      EXPECT_EQ(clip("UTF8_STRING"), "before");
      EXPECT_EQ(clip("text/html"), "<b>before</b>");
    } else {
      EXPECT_FALSE(clip("UTF8_STRING"));
    }
    manager.stop();
    helper = std::make_unique<HelperProcess>(server->env());
    ASSERT_TRUE(helper->waitForEvent("ready", 20));
  }
}

// A shortcut bound to the application's paste chord withholds the user's chord; the helper's own
// paste with that chord still reaches the application.
TEST_F(DesktopE2E, APasteChordBoundAsAShortcutStillPastes) {
  auto trusted = helper->request({{"cmd", "requestAccessibility"}}, "a11y", 10);
  ASSERT_TRUE(trusted && (*trusted)["granted"] == true);
  auto configured = helper->request({{"cmd", "configure"}, {"hotkeys", {{"pasteLast", {"ctrl", "v"}}}}}, "cfg", 20);
  ASSERT_TRUE(configured);
  ASSERT_EQ((*configured)["hotkeysRunning"], true);
  ASSERT_EQ((*configured)["listenOnly"], false);  // the chord is withheld
  ChildProcess entry = start({"zenity", "--entry", "--title=Bound chord", "--text=Say"}, "Bound chord");
  ASSERT_TRUE(focusVisible());
  auto reply = helper->request({{"cmd", "insert"}, {"text", "hello"}, {"restoreDelayMs", 100}}, "ins", 20);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["ok"], true);
  auto key = helper->request({{"cmd", "key"}, {"name", "return"}}, "ret");
  ASSERT_TRUE(key);
  EXPECT_EQ(readAll(entry, 10), "hello\n");
}

// Ctrl+C in a terminal interrupts the program running there. A copy in xterm (no accessible
// selection) presses nothing: with nothing selected it answers null, with a selection it answers
// xterm's primary selection. A command-mode start, which copies the selection, neither interrupts.
TEST_F(DesktopE2E, CopySelectionInXtermNeverInterruptsTheProgram) {
  PulseServer pulse;
  ASSERT_TRUE(pulse.ok()) << pulse.error();
  auto env = server->env();
  for (const auto& [k, v] : pulse.env()) env[k] = v;
  helper = std::make_unique<HelperProcess>(env);  // the fixture's helper goes first
  ASSERT_TRUE(helper->waitForEvent("ready", 20));
  auto trusted = helper->request({{"cmd", "requestAccessibility"}}, "a11y", 10);  // starts the bus
  ASSERT_TRUE(trusted && (*trusted)["granted"] == true);

  TempDir dir;
  const std::string marks = dir.path() + "/interrupts";
  const std::string script = "trap 'echo INT >> " + marks + "' INT; echo selectable words; while true; do sleep 0.1; done";
  ChildProcess term = start({"xterm", "-u8", "-geometry", "60x4+0+0", "-T", "Trap target", "-e", "sh", "-c", script},
                            "Trap target");
  auto interrupted = [&] { return std::ifstream(marks).good(); };

  auto none = helper->request({{"cmd", "copySelection"}}, "c1", 10);
  ASSERT_TRUE(none);
  EXPECT_TRUE((*none)["text"].is_null()) << none->dump();

  auto started = helper->request({{"cmd", "start"}, {"mode", "command"}}, "s1", 10);
  ASSERT_TRUE(started);
  EXPECT_EQ((*started)["ok"], true) << started->dump();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the copy's read delay is 0.18 s
  helper->request({{"cmd", "cancel"}}, "x1", 10);
  EXPECT_FALSE(interrupted());

  // A triple click selects xterm's first line.
  ASSERT_TRUE(runOutput({"xdotool", "getactivewindow", "mousemove", "--window", "%1", "40", "8", "click", "--repeat", "3", "--delay", "80", "1"}, server->env()));
  std::string text;
  EXPECT_TRUE(eventually([&] {
    auto copied = helper->request({{"cmd", "copySelection"}}, "c2", 10);
    text = copied && (*copied)["text"].is_string() ? (*copied)["text"].get<std::string>() : "";
    return text.find("selectable words") != std::string::npos;
  }, 10)) << text << " primary: " << runOutput({"xclip", "-selection", "primary", "-o"}, server->env()).value_or("(none)");
  EXPECT_FALSE(interrupted());
}

// A GTK editor's text view (Mousepad) takes Ctrl+V; its text is read back through AT-SPI.
TEST_F(DesktopE2E, InsertPastesIntoAGtkEditor) {
  ChildProcess::Options o;
  o.env = server->env();
  o.quiet = true;
  ChildProcess editor({"mousepad", "--disable-server"}, o);
  ASSERT_TRUE(eventually([&] {
    auto front = windows.frontmostApplication();
    return front && front->windowTitle.find("Mousepad") != std::string::npos;
  }, 20));
  ASSERT_TRUE(focusVisible());
  auto reply = helper->request({{"cmd", "insert"}, {"text", kDictated}, {"restoreDelayMs", 200}}, "ins", 20);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["ok"], true);
  std::string before;
  int rid = 0;
  EXPECT_TRUE(eventually([&] {
    auto context = helper->request({{"cmd", "context"}, {"includeText", true}}, "ctx" + std::to_string(++rid));
    before = context ? (*context)["context"].value("textBefore", "") : "";
    return before == kDictated;
  }, 10)) << before;
}

// The application fetches a paste some time after Ctrl+V: whatever the delay, the restore comes
// only after it has, so the entry always receives the dictated text. A huge delay means the
// restore (and the reply) never come in practice.
TEST_F(DesktopE2E, TheRestoreNeverComesBeforeThePasteWhateverTheDelay) {
  struct Case {
    Json delayMs;
    bool replies;
  };
  const Case cases[] = {{0, true}, {-500, true}, {40, true}, {1e13, false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("restoreDelayMs " + c.delayMs.dump());
    const std::string title = "Paste target " + std::to_string(++n);
    ChildProcess entry = start({"zenity", "--entry", "--title=" + title, "--text=Say"}, title);
    ASSERT_TRUE(focusVisible());
    platform::X11Clipboard otherApp;
    otherApp.write({{"UTF8_STRING", "user text"}});

    const std::string rid = "ins" + std::to_string(n);
    helper->send({{"cmd", "insert"}, {"text", kDictated}, {"restoreDelayMs", c.delayMs}, {"rid", rid}});
    auto reply = helper->waitForReply(rid, c.replies ? 20 : 3);
    if (c.replies) {
      ASSERT_TRUE(reply);
      EXPECT_EQ((*reply)["ok"], true);
      EXPECT_EQ(clip("UTF8_STRING"), "user text");
    } else {
      EXPECT_FALSE(reply);
      EXPECT_EQ(clip("UTF8_STRING"), kDictated);
    }
    auto key = helper->request({{"cmd", "key"}, {"name", "return"}}, "ret" + std::to_string(n));
    ASSERT_TRUE(key);
    EXPECT_EQ(readAll(entry, 10), kDictated + "\n");
  }
}

// Another application that never answers for its clipboard: the paste's read of it runs off the
// main thread, so a later command is answered long before the paste.
TEST_F(DesktopE2E, AStalledClipboardOwnerDoesNotHoldTheMainThread) {
  ChildProcess entry = start({"zenity", "--entry", "--title=Stalled owner", "--text=Say"}, "Stalled owner");
  ASSERT_TRUE(focusVisible());
  ScriptedClipboardOwner owner({{"UTF8_STRING", {"", 0, true}}, {"text/html", {"", 0, true}},
                                {"image/png", {"", 0, true}}, {"text/uri-list", {"", 0, true}}});
  ASSERT_TRUE(owner.ok());
  const auto start = std::chrono::steady_clock::now();
  helper->send({{"cmd", "insert"}, {"text", "stalled"}, {"restoreDelayMs", 0}, {"rid", "slow"}});
  auto status = helper->request({{"cmd", "status"}}, "quick", 10);
  const double statusAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(status);
  EXPECT_LT(statusAfter, 1.0);
  auto paste = helper->waitForReply("slow", 10);
  ASSERT_TRUE(paste);
  EXPECT_EQ((*paste)["ok"], true);
  const double pasteAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(pasteAfter, 1.5);  // the read waited for the owner, off the main thread
  auto key = helper->request({{"cmd", "key"}, {"name", "return"}}, "ret");
  ASSERT_TRUE(key);
  EXPECT_EQ(readAll(entry, 10), "stalled\n");
}

TEST_F(DesktopE2E, AxFocusInAPasswordFieldIsSecureWithoutText) {
  ChildProcess dialog = start({"zenity", "--password", "--title=Vault"}, "Vault");
  ASSERT_TRUE(focusVisible());
  for (const char* letter : {"p", "w"}) helper->request({{"cmd", "shortcut"}, {"key", letter}}, letter);
  auto info = helper->request({{"cmd", "axFocus"}}, "f");
  ASSERT_TRUE(info);
  EXPECT_EQ((*info)["secure"], true);
  EXPECT_EQ((*info)["app"], "Zenity");
  auto context = helper->request({{"cmd", "context"}, {"includeText", true}}, "c");
  ASSERT_TRUE(context);
  EXPECT_EQ((*context)["context"]["secureField"], true);
  for (const auto& line : helper->rawLines()) EXPECT_EQ(line.find("pw"), std::string::npos) << line;
  helper->request({{"cmd", "key"}, {"name", "escape"}}, "esc");
}

TEST_F(DesktopE2E, AxPressPressesTheDialogsButton) {
  ChildProcess dialog = start({"zenity", "--question", "--title=Really", "--text=Continue?"}, "Really");
  ASSERT_TRUE(focusVisible());
  auto reply = helper->request({{"cmd", "axPress"}, {"pattern", "^YES$"}}, "p");
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["ok"], true);
  EXPECT_EQ((*reply)["label"], "Yes");
  EXPECT_EQ(dialog.wait(10), 0);
}

TEST_F(DesktopE2E, ScreenTextReadsAnXmessageWindow) {
  ChildProcess message = start({"xmessage", "-geometry", "800x600+0+0", "-title", "Sentence", "The quick brown fox jumps over the lazy dog"},
                               "Sentence");
  auto permission = helper->request({{"cmd", "screenPermission"}}, "perm");
  ASSERT_TRUE(permission);
  EXPECT_EQ((*permission)["granted"], true);
  auto reply = helper->request({{"cmd", "screenText"}}, "st", 60);
  ASSERT_TRUE(reply);
  ASSERT_TRUE((*reply)["text"].is_string()) << reply->dump();
  EXPECT_TRUE((*reply)["error"].is_null());
  EXPECT_NE((*reply)["text"].get<std::string>().find("quick brown fox jumps over the lazy dog"), std::string::npos)
      << (*reply)["text"];
}

TEST_F(DesktopE2E, CallWindowFindsTheWindowOfTheNamedApp) {
  ChildProcess message = start({"xmessage", "-geometry", "420x310+30+40", "-title", "Call", "call"}, "Call");
  auto reply = helper->request({{"cmd", "callWindow"}, {"bundleIds", {"org.none", "Xmessage"}}}, "cw");
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["ok"], true) << reply->dump();
  EXPECT_EQ((*reply)["bundleId"], "Xmessage");
  EXPECT_EQ((*reply)["width"], 420);
  EXPECT_EQ((*reply)["height"], 310);
  EXPECT_TRUE((*reply)["x"].is_number());
  auto none = helper->request({{"cmd", "callWindow"}, {"bundleIds", {"org.none"}}}, "cw2");
  ASSERT_TRUE(none);
  EXPECT_EQ((*none)["bundleId"], "Xmessage");  // the front app stands in
}

}  // namespace
}  // namespace orlin::testing
