// The desktop commands of the built helper on a headless sway, against native Wayland clients
// (foot): "insert" of non-ASCII text with the clipboard restored after, the front application in
// "context", "callWindow", "screenText", and the backends it chose.
#include "tests/desktop/wayland_test_support.h"
#include "tests/support/helper_process.h"
#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>

namespace orlin::testing {
namespace {

const std::string kDictated = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x9C\x93";

class WaylandE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sway.ok()) << sway.error();
    helper = std::make_unique<HelperProcess>(sway.env(), std::vector<std::string>{"DISPLAY"});
    ready = helper->waitForEvent("ready", 30);
    ASSERT_TRUE(ready);
  }
  void TearDown() override {
    if (helper) {
      helper->closeInput();
      helper->wait(10);
    }
  }
  std::optional<std::string> paste(const std::string& type) {
    return sway.clipboard(type);
  }
  // Waits until the helper's front application has this bundle id.
  bool waitForFront(const std::string& bundleId) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int rid = 100;
    while (std::chrono::steady_clock::now() < end) {
      auto r = helper->request({{"cmd", "context"}}, ++rid);
      if (r && (*r)["context"].value("bundleId", "") == bundleId) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  HeadlessSway sway{{.sessionBus = true}};
  std::unique_ptr<HelperProcess> helper;
  std::optional<Json> ready;
};

TEST_F(WaylandE2E, ChoosesTheCompositorsProtocols) {
  EXPECT_NE(helper->stderrText().find("keys=virtual-keyboard clipboard=data-control windows=foreign-toplevel capture=screencopy"),
            std::string::npos)
      << helper->stderrText();
}

// foot as it comes (app id "foot"): the paste is its Ctrl+Shift+V, not Ctrl+V.
TEST_F(WaylandE2E, InsertTypesNonAsciiTextIntoANativeTerminalAndRestoresTheClipboard) {
  TempDir dir;
  ChildProcess term = lineReader(sway, dir.path(), "foot", "Dictation target");
  ASSERT_TRUE(waitForFront("foot"));
  // Another application owns the clipboard.
  ChildProcess other({"wl-copy", "--foreground", "--type", "text/html", "<i>user text</i>"}, sway.clientOptions());
  ASSERT_TRUE([&] {
    for (int i = 0; i < 200; ++i) {
      if (paste("text/html") == "<i>user text</i>") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }());

  auto reply = helper->request({{"cmd", "insert"}, {"text", kDictated}, {"restoreDelayMs", 800}}, "ins", 30);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["ok"], true) << reply->dump();
  EXPECT_EQ(paste("text/html"), "<i>user text</i>");  // restored

  auto key = helper->request({{"cmd", "key"}, {"name", "return"}}, "ret");
  ASSERT_TRUE(key);
  EXPECT_EQ((*key)["ok"], true);
  EXPECT_EQ(waitForFile(dir.path() + "/line", 20), kDictated);
  other.stop();
}

TEST_F(WaylandE2E, FrontApplicationCallWindowAndScreenTextSeeNativeWindows) {
  ChildProcess text({"foot", "--app-id=org.orlin.Reader", "--title=Meet - weekly", "-o", "font=monospace:size=28", "sh", "-c",
                     "printf 'The quick brown fox\\njumps over the lazy dog\\n'; sleep 600"},
                    sway.clientOptions());
  ASSERT_TRUE(waitForFront("org.orlin.Reader"));
  auto context = helper->request({{"cmd", "context"}}, "ctx");
  ASSERT_TRUE(context);
  EXPECT_EQ((*context)["context"]["windowTitle"], "Meet - weekly");
  EXPECT_EQ((*context)["context"]["appName"], "org.orlin.Reader");

  auto call = helper->request({{"cmd", "callWindow"}, {"bundleIds", {"org.none", "org.orlin.Reader"}}}, "cw");
  ASSERT_TRUE(call);
  EXPECT_EQ((*call)["ok"], true) << call->dump();
  EXPECT_EQ((*call)["bundleId"], "org.orlin.Reader");
  EXPECT_GE((*call)["width"].get<double>(), 200);

  auto permission = helper->request({{"cmd", "screenPermission"}}, "perm");
  ASSERT_TRUE(permission);
  EXPECT_EQ((*permission)["granted"], true);
  auto reply = helper->request({{"cmd", "screenText"}}, "st", 60);
  ASSERT_TRUE(reply);
  ASSERT_TRUE((*reply)["text"].is_string()) << reply->dump();
  const std::string read = (*reply)["text"];
  EXPECT_NE(read.find("quick brown fox"), std::string::npos) << read;
  EXPECT_NE(read.find("lazy dog"), std::string::npos) << read;
}

// A native GTK entry (no X11 at all): the helper types into it, and "context" finds its focused
// element through the accessibility tree from the active window, whose process the compositor
// does not name.
TEST_F(WaylandE2E, InsertAndContextReachANativeGtkEntry) {
  auto o = sway.clientOptions();
  o.env["GDK_BACKEND"] = "wayland";
  o.pipeStdout = true;
  o.quiet = true;
  ChildProcess entry({"zenity", "--entry", "--title=Native entry", "--text=Say"}, o);
  ASSERT_TRUE(sway.waitForWindow("Native entry", 30));
  ASSERT_TRUE(waitForFront("zenity"));

  auto reply = helper->request({{"cmd", "insert"}, {"text", kDictated}, {"restoreDelayMs", 800}}, "ins", 30);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["ok"], true) << reply->dump();

  std::optional<Json> context;
  for (int i = 0; i < 100; ++i) {  // the entry shows the paste once GTK has fetched it
    context = helper->request({{"cmd", "context"}, {"includeText", true}}, "ctx" + std::to_string(i));
    if (context && (*context)["context"].value("textBefore", "") == kDictated) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(context);
  const Json& c = (*context)["context"];
  EXPECT_EQ(c["windowTitle"], "Native entry");
  EXPECT_EQ(c["textBefore"], kDictated) << c.dump();
  EXPECT_EQ(c["secureField"], false);

  auto key = helper->request({{"cmd", "key"}, {"name", "return"}}, "ret");
  ASSERT_TRUE(key);
  EXPECT_EQ(entry.readOutput(10), kDictated + "\n");
}

// Meeting detection on a Wayland desktop: a call application's native window in front (known by
// its app id), and a web meeting known by its window title, while a process records audio.
TEST(WaylandMeetingDetectionE2E, FindsNativeCallWindowsByAppIdAndTitle) {
  HeadlessSway sway({.sessionBus = true});
  ASSERT_TRUE(sway.ok()) << sway.error();
  PulseServer pulse;
  ASSERT_TRUE(pulse.ok()) << pulse.error();
  auto env = sway.env();
  for (const auto& [k, v] : pulse.env()) env[k] = v;
  HelperProcess helper(env, {"DISPLAY"});
  ASSERT_TRUE(helper.waitForEvent("ready", 30));
  auto o = sway.clientOptions();
  for (const auto& [k, v] : pulse.env()) o.env[k] = v;
  o.quiet = true;
  ChildProcess call({"parec", "-d", PulseServer::kMicrophone, "/dev/null"}, o);
  ASSERT_TRUE(helper.request({{"cmd", "meetingDetect"}, {"on", true}}, "md"));

  ChildProcess zoom({"foot", "--app-id=us.zoom.Zoom", "--title=Zoom Meeting", "sleep", "600"}, o);
  auto detected = helper.waitForEvent("meetingDetected", 30);
  ASSERT_TRUE(detected) << helper.stderrText();
  EXPECT_EQ((*detected)["app"], "Zoom");
  EXPECT_EQ((*detected)["bundleId"], "us.zoom.Zoom");
  zoom.stop();

  ChildProcess meet({"foot", "--app-id=firefox", "--title=Meet - weekly sync", "sleep", "600"}, o);
  detected = helper.waitForEvent("meetingDetected", 30);
  ASSERT_TRUE(detected) << helper.stderrText();
  EXPECT_EQ((*detected)["app"], "Google Meet");
  EXPECT_EQ((*detected)["title"], "Meet - weekly sync");
  helper.closeInput();
  helper.wait(10);
}

}  // namespace
}  // namespace orlin::testing
