// The built helper on a real KDE Plasma session (kwin_wayland 5.27 with a virtual output,
// xdg-desktop-portal with xdg-desktop-portal-kde): the portal paths end to end, into native Qt
// (kdialog) and GTK (zenity) windows, whose text is read back through AT-SPI.
//
// One desktop and one helper serve the suite (the tests run in the order written, the first
// insert after the helper's start coming first).
#include "tests/desktop/real_desktop_support.h"
#include "tests/support/headless_kde.h"
#include "tests/support/session_bus.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orlin::testing {
namespace {

// KDE asks nothing for remote control or non-interactive screenshots of host applications; were a
// dialog to come, it would be answered here so that the tests below still show the rest.
bool consentDialogCame(AccessibilityTree& tree, double seconds) {
  auto button = tree.waitFor(
      "xdg-desktop-portal-kde",
      [](const AccessibilityTree::Node& n) {
        return (n.role == "push button" || n.role == "button") && (n.name == "Share" || n.name == "Allow");
      },
      seconds);
  if (button) tree.doAction(*button);
  return button.has_value();
}

class KdeDesktop : public RealDesktopSuite<HeadlessKde> {
 protected:
  static void SetUpTestSuite() { startDesktopAndHelper(); }
  // A native Qt input dialog; its standard output carries the text when Return confirms it.
  ChildProcess qtEntry(const std::string& title) {
    auto o = HeadlessKde::qtApp();
    o.pipeStdout = true;
    return desktop->asUser({"kdialog", "--title", title, "--inputbox", "Say"}, o);
  }
  ChildProcess gtkEntry(const std::string& title) {
    auto o = HeadlessKde::qtApp();
    o.env["GDK_BACKEND"] = "wayland";
    o.pipeStdout = true;
    return desktop->asUser({"zenity", "--entry", "--title=" + title, "--text=Say", "--width=640", "--height=480"}, o);
  }
  // Inserts `text` and presses Return; what the dialog printed.
  std::string insertAndConfirm(ChildProcess& dialog, const std::string& app, const std::string& text) {
    auto reply = helper->request({{"cmd", "insert"}, {"text", text}, {"restoreDelayMs", 800}}, "ins", 30);
    EXPECT_TRUE(reply);
    if (reply) EXPECT_EQ((*reply)["ok"], true) << reply->dump();
    EXPECT_EQ(waitForFieldText(*tree, app, text), text);
    auto key = helper->request({{"cmd", "key"}, {"name", "return"}}, "ret", 20);
    EXPECT_TRUE(key);
    if (key) EXPECT_EQ((*key)["ok"], true) << key->dump();
    return dialog.readOutput(10);
  }

};


TEST_F(KdeDesktop, ChoosesThePortalKeysAndTheCompositorsClipboard) {
  std::string log;
  EXPECT_TRUE(waitUntil([&] { return logSays(*helper, "Wayland session: keys=remote-desktop-portal", log); }, 10)) << log;
  // KWin offers data control; text set through XWayland never reaches a native Wayland window.
  EXPECT_NE(log.find("clipboard=data-control"), std::string::npos) << log;
  EXPECT_NE(log.find("windows=at-spi capture=screenshot-portal"), std::string::npos) << log;
}

// The first insert after the helper's start, then Return, into a native Qt window; then a GTK one.
TEST_F(KdeDesktop, InsertAndReturnLandInNativeQtAndGtkWindows) {
  ChildProcess qt = qtEntry("Dictation target");
  ASSERT_TRUE(waitForFront(*helper, "kdialog"));
  EXPECT_FALSE(consentDialogCame(*tree, 2)) << "KDE asked for remote control";
  EXPECT_EQ(insertAndConfirm(qt, "kdialog", kDictated), kDictated + "\n");

  ChildProcess gtk = gtkEntry("GTK target");
  ASSERT_TRUE(waitForFront(*helper, "zenity"));
  EXPECT_EQ(insertAndConfirm(gtk, "zenity", kDictated), kDictated + "\n");
}

TEST_F(KdeDesktop, ContextAndCallWindowFindTheVisibleWindow) {
  ChildProcess dialog = gtkEntry("Meet - weekly");
  ASSERT_TRUE(waitForFront(*helper, "zenity"));
  auto context = helper->request({{"cmd", "context"}}, "ctx", 20);
  ASSERT_TRUE(context);
  EXPECT_EQ((*context)["context"].value("windowTitle", ""), "Meet - weekly") << context->dump();

  auto call = helper->request({{"cmd", "callWindow"}, {"bundleIds", {"org.none", "zenity"}}}, "cw", 20);
  ASSERT_TRUE(call);
  ASSERT_EQ((*call)["ok"], true) << call->dump();
  EXPECT_EQ((*call)["bundleId"], "zenity");
  const bool cornerClaimed = (*call)["x"] == 0 && (*call)["y"] == 0;
  EXPECT_FALSE(cornerClaimed) << call->dump();
  helper->request({{"cmd", "key"}, {"name", "escape"}}, "esc", 20);
}

// KDE's portal saves the picture into the Pictures folder (the fixture's home has one, as a
// person's has) and names it in its answer. Its pictures include the pointer, which KWin starts at
// the screen's centre, where it also places the dialog: the sentence sits on the dialog's first
// line, above the centre.
TEST_F(KdeDesktop, ScreenTextReadsTheScreenAndLeavesNoPictureBehind) {
  auto o = HeadlessKde::qtApp();
  const std::string message =
      "<span style='font-size:28pt'>The quick brown fox jumps</span><br><br><br><br>read from a picture";
  ChildProcess text = desktop->asUser({"kdialog", "--title", "Reader", "--msgbox", message}, o);
  ASSERT_TRUE(waitForFront(*helper, "kdialog"));
  const auto before = picturesUnder(desktop->home());

  auto permission = helper->request({{"cmd", "screenPermission"}}, "perm", 20);
  ASSERT_TRUE(permission);
  auto reply = helper->request({{"cmd", "screenText"}}, "st", 60);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*permission)["granted"], (*reply)["text"].is_string()) << permission->dump() << reply->dump();
  ASSERT_TRUE((*reply)["text"].is_string()) << reply->dump() << helper->stderrText();
  const std::string read = (*reply)["text"];
  EXPECT_NE(read.find("quick brown fox"), std::string::npos) << read;

  std::vector<std::string> left;
  for (const auto& p : picturesUnder(desktop->home()))
    if (std::find(before.begin(), before.end(), p) == before.end()) left.push_back(p);
  EXPECT_TRUE(left.empty()) << "left behind: " << (left.empty() ? "" : left.front());
}

// KDE's shortcuts portal binds nothing until the person assigns keys in System Settings: the
// helper then listens on the trigger socket too, and says where to assign them.
TEST_F(KdeDesktop, ShortcutsReachTheHelperWhenThePortalBindsNothing) {
  auto reply = helper->request({{"cmd", "configure"}, {"custom", {{"my notes", {"cmd", "opt", "n"}}}}}, "cfg", 30);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["hotkeysRunning"], true) << reply->dump();
  auto run = desktop->runAsUser({ORLIN_HELPER_BINARY, "trigger", "my notes", "press"});
  EXPECT_TRUE(run) << "the trigger found no helper";
  desktop->runAsUser({ORLIN_HELPER_BINARY, "trigger", "my notes", "release"});
  auto hotkey = helper->waitForEvent("hotkey", 10);
  ASSERT_TRUE(hotkey) << helper->stderrText();
  EXPECT_EQ((*hotkey)["id"], "my notes");
  std::string log;
  EXPECT_TRUE(waitUntil([&] { return logSays(*helper, "System Settings", log); }, 5)) << log;
  // KDE itself opens System Settings where the keys are assigned, under the stable name.
  const auto opened = [&] {
    const auto pages = desktop->openedSettingsPages();
    return std::find(pages.begin(), pages.end(), "systemsettings://kcm_keys/orlin") != pages.end();
  };
  EXPECT_TRUE(waitUntil(opened, 10)) << "no System Settings page opened (xdg-utils, kde-cli-tools installed?)";
}

TEST_F(KdeDesktop, ConsentIsAskedOnceAcrossTwoHelperStarts) {
  {
    std::unique_ptr<HelperProcess> first(helper);
    helper = nullptr;
    stopHelper(first);
  }
  helper = startHelperIn(*desktop).release();
  ChildProcess qt = qtEntry("Second start");
  ASSERT_TRUE(waitForFront(*helper, "kdialog"));
  EXPECT_FALSE(consentDialogCame(*tree, 3));
  EXPECT_EQ(insertAndConfirm(qt, "kdialog", "again"), "again\n");
}

// Every word of a dialog of three lines of large text, at dialog sizes a person meets, and of a
// paragraph of a web page in Firefox, is read.
TEST_F(KdeDesktop, ScreenTextReadsEveryLineOfADialogAndAWebPage) {
  std::string lines = kThreeLines;
  for (size_t at = lines.find('\n'); at != std::string::npos; at = lines.find('\n', at)) lines.replace(at, 1, "<br>");
  for (const char* geometry : {"640x400", "480x300", "900x560"}) {
    auto o = HeadlessKde::qtApp();
    ChildProcess dialog = desktop->asUser({"kdialog", "--title", "Agenda", "--geometry", geometry, "--msgbox",
                                           // Blank lines below: KDE's pictures show the pointer, which
                                           // sits at the screen's middle, and the text stays above it.
                                           "<span style='font-size:16pt'>" + lines + "</span><br><br><br><br><br>"},
                                          o);
    ASSERT_TRUE(waitForFront(*helper, "kdialog"));
    auto reply = helper->request({{"cmd", "screenText"}}, "st", 60);
    ASSERT_TRUE(reply);
    ASSERT_TRUE((*reply)["text"].is_string()) << reply->dump();
    EXPECT_EQ(missingWords((*reply)["text"], kThreeLines), "") << geometry << ": " << (*reply)["text"];
    dialog.stop();
  }
  const std::string page = readFirefoxPage(*desktop, *helper, HeadlessKde::qtApp());
  EXPECT_EQ(missingWords(page, kParagraph), "") << page;
}

// Whether a picture file holds a pixel of the recording indicator's red dot in its top fifth.
bool redDotAtTheTop(const std::string& png) {
  GdkPixbuf* picture = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  if (!picture) return false;
  const int w = gdk_pixbuf_get_width(picture), h = gdk_pixbuf_get_height(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture), channels = gdk_pixbuf_get_n_channels(picture);
  const guchar* pixels = gdk_pixbuf_get_pixels(picture);
  bool found = false;
  for (int y = 0; y < h / 5 && !found; ++y)
    for (int x = 0; x < w && !found; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      found = p[0] > 200 && p[1] < 80 && p[2] < 80;
    }
  g_object_unref(picture);
  return found;
}

// KDE Plasma offers the layer shell: the desktop app's recording indicator is an overlay at the
// top of the screen that takes no keyboard, there from "recording" to "stopped".
TEST_F(KdeDesktop, TheRecordingIndicatorIsALayerShellOverlay) {
  const std::string feed = desktop->directory() + "/indicator-feed";
  ASSERT_EQ(mkfifo(feed.c_str(), 0666), 0);
  chmod(feed.c_str(), 0666);
  const int fd = open(feed.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ChildProcess qt = qtEntry("Typing here");
  ASSERT_TRUE(waitForFront(*helper, "kdialog"));
  auto o = HeadlessKde::qtApp();
  o.env["GDK_BACKEND"] = "wayland";
  o.env["ORLIN_HELPER"] = ORLIN_STAND_IN_HELPER;
  o.env["ORLIN_STAND_IN_FEED"] = feed;
  o.pipeStderr = true;
  ChildProcess app = desktop->asUser({ORLIN_APP_BINARY}, o);
  std::string log;
  ASSERT_TRUE(waitUntil(
      [&] {
        log += readLineFrom(app.stderrFd(), 0.2) + "\n";
        return log.find("settings applied; the shortcuts work") != std::string::npos;
      },
      30))
      << log;
  EXPECT_NE(log.find("while Orlin listens (layer shell)"), std::string::npos) << log;
  // A picture of the screen through the portal, as the helper takes them; the file it wrote.
  auto screenshot = [&]() -> std::string {
    const auto before = picturesUnder(desktop->home());
    desktop->runAsUser({"gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Desktop", "--object-path",
                        "/org/freedesktop/portal/desktop", "--method", "org.freedesktop.portal.Screenshot.Screenshot", "",
                        "{'interactive': <false>}"});
    std::string made;
    waitUntil(
        [&] {
          for (const auto& p : picturesUnder(desktop->home()))
            if (std::find(before.begin(), before.end(), p) == before.end()) made = p;
          return !made.empty();
        },
        10);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // written whole
    return made;
  };
  const std::string line = "{\"event\":\"recording\",\"mode\":\"dictation\",\"id\":\"r1\"}\n";
  ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string during = screenshot();
  ASSERT_FALSE(during.empty());
  EXPECT_TRUE(redDotAtTheTop(during)) << during;
  EXPECT_TRUE(tree->waitFor("kdialog", [](const AccessibilityTree::Node& n) { return n.name == "Typing here" && n.active; }, 5))
      << "the dialog lost the focus";
  const std::string stop = "{\"event\":\"stopped\",\"id\":\"r1\"}\n";
  ASSERT_EQ(write(fd, stop.data(), stop.size()), static_cast<ssize_t>(stop.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string after = screenshot();
  EXPECT_FALSE(redDotAtTheTop(after)) << after;
  for (const auto& p : {during, after}) std::filesystem::remove(p);
  app.stop();
  close(fd);
  qt.stop();
}

}  // namespace
}  // namespace orlin::testing
