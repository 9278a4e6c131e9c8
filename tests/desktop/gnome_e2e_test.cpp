// The built helper on a real GNOME session (gnome-shell 43 headless, xdg-desktop-portal with
// GNOME's backends): the portal paths end to end, as a person meets them. Consent is given as a
// person gives it: the remote-desktop dialog through its accessibility tree, the screenshot
// question through the permission store. What reached a window is read back through AT-SPI.
//
// Headless mutter gives its seat no keyboard, and GTK counts a window as active only once a
// keyboard enters it: the fixture plugs one in (see HeadlessGnome). "Share" in the consent dialog
// is pressed once the switch before it has made it sensitive.
//
// One desktop and one helper serve the suite (gnome-shell takes seconds to start); the tests run in
// the order written, the first insert after the helper's start coming first.
#include "tests/desktop/real_desktop_support.h"
#include "tests/support/headless_gnome.h"
#include "tests/support/session_bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlin::testing {
namespace {

class GnomeDesktop : public RealDesktopSuite<HeadlessGnome> {
 protected:
  static void SetUpTestSuite() {
    startDesktopAndHelper();
    if (!helper) return;
    // The remote-desktop session starts with the first key, and GNOME asks; keys that wait for the
    // answer longer than a moment are dropped, so a harmless one goes first.
    helper->send({{"cmd", "key"}, {"name", "escape"}, {"rid", "first"}});
    consent = desktop->approveRemoteDesktop(30);
    helper->waitForReply("first", 30);
  }
  // A native GTK entry dialog as large as a call window; its standard output carries the text when
  // Return confirms it.
  ChildProcess entry(const std::string& title) {
    auto o = HeadlessGnome::gtkApp();
    o.pipeStdout = true;
    return desktop->asUser({"zenity", "--entry", "--title=" + title, "--text=Say", "--width=640", "--height=480"}, o);
  }
  // What stops a test on this session ("" when nothing does): the window titled `title` never
  // became active, or (when `keys`) the consent dialog took no answer.
  std::string blocked(const std::string& title, bool keys) {
    if (!desktop->windowActive("zenity", title, 10)) return "headless gnome-shell activated no window";
    if (keys && consent == HeadlessGnome::Consent::unanswered)
      return "the remote-desktop dialog did not take the press of Share through AT-SPI";
    return "";
  }

  static HeadlessGnome::Consent consent;
};

HeadlessGnome::Consent GnomeDesktop::consent = HeadlessGnome::Consent::noDialog;

TEST_F(GnomeDesktop, ChoosesThePortalPathsAndAsksForRemoteControl) {
  std::string log;
  EXPECT_TRUE(waitUntil([&] { return logSays(*helper, "Wayland session: keys=remote-desktop-portal", log); }, 10)) << log;
  EXPECT_NE(log.find("windows=at-spi capture=screenshot-portal"), std::string::npos) << log;
  EXPECT_NE(consent, HeadlessGnome::Consent::noDialog) << "no remote-desktop dialog came";
  auto status = helper->request({{"cmd", "status"}}, "status", 20);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["permissions"]["accessibility"], true) << status->dump();
}

// The first insert after the remote-desktop session started (mutter drops the first key of a new
// remote keyboard), then Return, into a native GTK window.
TEST_F(GnomeDesktop, FirstInsertAndReturnLandInANativeGtkWindow) {
  ChildProcess dialog = entry("Dictation target");
  ASSERT_EQ(blocked("Dictation target", true), "");
  ASSERT_TRUE(waitForFront(*helper, "zenity"));

  auto reply = helper->request({{"cmd", "insert"}, {"text", kDictated}, {"restoreDelayMs", 800}}, "ins", 30);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["ok"], true) << reply->dump();
  EXPECT_EQ(waitForFieldText(*tree, "zenity", kDictated), kDictated);

  auto key = helper->request({{"cmd", "key"}, {"name", "return"}}, "ret", 20);
  ASSERT_TRUE(key);
  EXPECT_EQ((*key)["ok"], true) << key->dump();
  EXPECT_EQ(dialog.readOutput(10), kDictated + "\n");
}

TEST_F(GnomeDesktop, ContextAndCallWindowSeeTheFrontGtkWindow) {
  ChildProcess dialog = entry("Meet - weekly");
  ASSERT_EQ(blocked("Meet - weekly", true), "");
  ASSERT_TRUE(waitForFront(*helper, "zenity"));
  auto insert = helper->request({{"cmd", "insert"}, {"text", "hello"}}, "ins", 30);
  ASSERT_TRUE(insert);
  ASSERT_EQ(waitForFieldText(*tree, "zenity", "hello"), "hello");

  auto context = helper->request({{"cmd", "context"}, {"includeText", true}}, "ctx", 20);
  ASSERT_TRUE(context);
  const Json& c = (*context)["context"];
  EXPECT_EQ(c.value("windowTitle", ""), "Meet - weekly") << c.dump();
  EXPECT_EQ(c.value("textBefore", ""), "hello") << c.dump();
  EXPECT_EQ(c.value("secureField", true), false);

  auto call = helper->request({{"cmd", "callWindow"}, {"bundleIds", {"org.none", "zenity"}}}, "cw", 20);
  ASSERT_TRUE(call);
  ASSERT_EQ((*call)["ok"], true) << call->dump();
  EXPECT_EQ((*call)["bundleId"], "zenity");
  // GNOME does not tell a Wayland window's place: unknown, never the screen's corner.
  const bool cornerClaimed = (*call)["x"] == 0 && (*call)["y"] == 0;
  EXPECT_FALSE(cornerClaimed) << call->dump();
  helper->request({{"cmd", "key"}, {"name", "escape"}}, "esc", 20);
}

// GNOME does not tell where a Wayland window is: the whole screen is read, the window on GNOME's
// blue background under the top bar. GNOME writes the picture among the person's files.
TEST_F(GnomeDesktop, ScreenTextReadsTheScreenAndLeavesNoPictureBehind) {
  ASSERT_TRUE(desktop->answerScreenshotQuestion(true));
  auto o = HeadlessGnome::gtkApp();
  ChildProcess text = desktop->asUser(
      {"zenity", "--info", "--title=Reader", "--no-wrap", "--text=<span size='xx-large'>The quick brown fox jumps</span>"}, o);
  ASSERT_EQ(blocked("Reader", false), "");
  ASSERT_TRUE(waitForFront(*helper, "zenity"));
  const auto before = picturesUnder(desktop->home());

  auto permission = helper->request({{"cmd", "screenPermission"}}, "perm", 20);
  ASSERT_TRUE(permission);
  EXPECT_EQ((*permission)["granted"], true) << permission->dump();
  auto reply = helper->request({{"cmd", "screenText"}}, "st", 60);
  ASSERT_TRUE(reply);
  ASSERT_TRUE((*reply)["text"].is_string()) << reply->dump() << helper->stderrText();
  const std::string read = (*reply)["text"];
  EXPECT_NE(read.find("quick brown fox"), std::string::npos) << read;

  auto after = picturesUnder(desktop->home());
  std::vector<std::string> left;
  for (const auto& p : after)
    if (std::find(before.begin(), before.end(), p) == before.end()) left.push_back(p);
  EXPECT_TRUE(left.empty()) << "left behind: " << (left.empty() ? "" : left.front());
}

// GNOME 43 offers no global shortcuts portal: the keys reach the helper through the trigger
// socket, which GNOME's custom shortcuts run (`orlin-helper trigger`).
TEST_F(GnomeDesktop, ShortcutsReachTheHelper) {
  auto reply = helper->request({{"cmd", "configure"}, {"custom", {{"my notes", {"cmd", "opt", "n"}}}}}, "cfg", 20);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["hotkeysRunning"], true) << reply->dump();
  EXPECT_EQ((*reply)["listenOnly"], true);
  auto run = desktop->runAsUser({ORLIN_HELPER_BINARY, "trigger", "my notes", "press"});
  EXPECT_TRUE(run) << "the trigger found no helper";
  desktop->runAsUser({ORLIN_HELPER_BINARY, "trigger", "my notes", "release"});
  auto hotkey = helper->waitForEvent("hotkey", 10);
  ASSERT_TRUE(hotkey) << helper->stderrText();
  EXPECT_EQ((*hotkey)["id"], "my notes");
}

// Consent across two starts of the helper, as the desktop app restarts it. GNOME 43's
// remote-desktop portal (version 1) hands out no restore token, and a portal session ends with the
// connection that made it: GNOME asks again, and keys flow once it is answered.
TEST_F(GnomeDesktop, ConsentComesBackAtTheNextStartWithoutRestoreTokens) {
  {
    std::unique_ptr<HelperProcess> first(helper);
    helper = nullptr;
    stopHelper(first);
  }
  helper = startHelperIn(*desktop).release();
  helper->send({{"cmd", "key"}, {"name", "tab"}, {"rid", "first"}});
  const auto again = desktop->approveRemoteDesktop(30);
  helper->waitForReply("first", 30);
  EXPECT_NE(again, HeadlessGnome::Consent::noDialog) << "no remote-desktop dialog at the second start";
  if (again == HeadlessGnome::Consent::unanswered) consent = again;
  ChildProcess dialog = entry("Second start");
  ASSERT_EQ(blocked("Second start", true), "");
  ASSERT_TRUE(waitForFront(*helper, "zenity"));
  auto reply = helper->request({{"cmd", "insert"}, {"text", "again"}}, "ins", 30);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["ok"], true) << reply->dump();
  EXPECT_EQ(waitForFieldText(*tree, "zenity", "again"), "again");
  helper->request({{"cmd", "key"}, {"name", "escape"}}, "esc", 20);
}

// Every word of a dialog of three lines of large text, at a dialog size a person meets, and of a
// paragraph of a web page in Firefox, is read from the whole screen.
TEST_F(GnomeDesktop, ScreenTextReadsEveryLineOfADialogAndAWebPage) {
  ASSERT_TRUE(desktop->answerScreenshotQuestion(true));
  for (const auto& size : std::vector<std::pair<int, int>>{{640, 400}, {480, 300}, {900, 560}}) {
    auto o = HeadlessGnome::gtkApp();
    ChildProcess dialog = desktop->asUser({"zenity", "--info", "--title=Agenda", "--width=" + std::to_string(size.first),
                                           "--height=" + std::to_string(size.second),
                                           "--text=<span size='x-large'>" + std::string(kThreeLines) + "</span>"},
                                          o);
    ASSERT_EQ(blocked("Agenda", false), "");
    ASSERT_TRUE(waitForFront(*helper, "zenity"));
    auto reply = helper->request({{"cmd", "screenText"}}, "st", 60);
    ASSERT_TRUE(reply);
    ASSERT_TRUE((*reply)["text"].is_string()) << reply->dump();
    EXPECT_EQ(missingWords((*reply)["text"], kThreeLines), "") << size.first << "x" << size.second << ": " << (*reply)["text"];
    dialog.stop();
    waitUntil([&] { return !desktop->windowActive("zenity", "Agenda", 0.1); }, 5);
  }
  const std::string page = readFirefoxPage(*desktop, *helper, HeadlessGnome::gtkApp());
  EXPECT_EQ(missingWords(page, kParagraph), "") << page;
}

// GNOME offers no layer shell: the desktop app shows its recording indicator through XWayland
// (an override-redirect window, which mutter shows above the others), also where GDK_BACKEND
// names Wayland alone, and the window typed into keeps the keyboard.
TEST_F(GnomeDesktop, TheRecordingIndicatorShowsThroughXWayland) {
  const std::string feed = desktop->directory() + "/indicator-feed";
  ASSERT_EQ(mkfifo(feed.c_str(), 0666), 0);
  chmod(feed.c_str(), 0666);
  const int fd = open(feed.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ChildProcess dialog = entry("Typing here");
  ASSERT_EQ(blocked("Typing here", false), "");
  auto o = HeadlessGnome::gtkApp();  // GDK_BACKEND=wayland
  o.env["ORLIN_HELPER"] = ORLIN_STAND_IN_HELPER;
  o.env["ORLIN_STAND_IN_FEED"] = feed;
  o.pipeStderr = true;
  o.quiet = false;
  ChildProcess app = desktop->asUser({ORLIN_APP_BINARY}, o);
  std::string log;
  auto logSaysIt = [&](const std::string& text) {
    log += readLineFrom(app.stderrFd(), 0.2) + "\n";
    return log.find(text) != std::string::npos;
  };
  ASSERT_TRUE(waitUntil([&] { return logSaysIt("settings applied; the shortcuts work"); }, 30)) << log;
  EXPECT_NE(log.find("while Orlin listens (XWayland)"), std::string::npos) << log;
  const std::string line = "{\"event\":\"recording\",\"mode\":\"dictation\",\"id\":\"r1\"}\n";
  ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  auto shown = [&] {
    auto out = desktop->runAsUser({"xdotool", "search", "--onlyvisible", "--name", "Orlin is listening"}, 5);
    return out && !out->empty();
  };
  EXPECT_TRUE(waitUntil(shown, 5)) << log;
  EXPECT_TRUE(desktop->windowActive("zenity", "Typing here", 2));
  const std::string stop = "{\"event\":\"stopped\",\"id\":\"r1\"}\n";
  ASSERT_EQ(write(fd, stop.data(), stop.size()), static_cast<ssize_t>(stop.size()));
  EXPECT_TRUE(waitUntil([&] { return !shown(); }, 5));
  app.stop();
  close(fd);
}

}  // namespace
}  // namespace orlin::testing

