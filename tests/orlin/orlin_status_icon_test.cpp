// The status icon on a real status host: a headless sway with swaybar's tray, which owns the
// StatusNotifierWatcher on a session bus that swaybar (running as the compositor's unprivileged
// user) and the app share. The item's properties are read over D-Bus after each state change,
// and its menu is driven through the dbusmenu interface the host itself uses.
#include "tests/orlin/orlin_app_process.h"
#include "tests/orlin/status_tray.h"
#include "tests/support/headless_sway.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orlin::testing {
namespace {

class StatusIconOnSwaybar : public ::testing::Test {
 protected:
  void SetUp() override {
    feed_ = dir_.path() + "/feed";
    ASSERT_EQ(mkfifo(feed_.c_str(), 0600), 0);
    feedFd_ = open(feed_.c_str(), O_RDWR | O_CLOEXEC);
  }
  void TearDown() override { close(feedFd_); }

  std::map<std::string, std::string> appEnv(const HeadlessSway& sway, const std::string& bus) {
    return {{"ORLIN_HELPER", ORLIN_STAND_IN_HELPER},
            {"ORLIN_STAND_IN_FEED", feed_},
            {"DBUS_SESSION_BUS_ADDRESS", bus},
            {"WAYLAND_DISPLAY", sway.runtimeDir() + "/" + sway.waylandDisplay()},
            {"GDK_BACKEND", "wayland"},
            {"DISPLAY", ""},
            {"NO_AT_BRIDGE", "1"}};
  }
  void feed(const std::string& line) { ASSERT_EQ(write(feedFd_, line.data(), line.size()), static_cast<ssize_t>(line.size())); }

  TempDir dir_;
  std::string feed_;
  int feedFd_ = -1;
};

TEST_F(StatusIconOnSwaybar, ShowsEachStateAndItsMenuDrivesMeetingNotes) {
  HeadlessSway sway({.config = kSwaybarWithATray, .sessionBus = true, .busForEveryUser = true});
  ASSERT_TRUE(sway.ok()) << sway.error();
  const std::string bus = sway.env().at("DBUS_SESSION_BUS_ADDRESS");
  TrayReader tray(bus);
  ASSERT_TRUE(tray.ok());
  ASSERT_TRUE(eventually([&] { return tray.hostRunning(); }, 20)) << "swaybar's tray did not register";

  // The desktop's default application for text files: a script that notes what it was given.
  const std::string opened = dir_.path() + "/opened.log";
  const auto withOpener = [&](const std::string& configFile) {
    const std::string home = configFile.substr(0, configFile.find("/config/orlin/"));
    std::filesystem::create_directories(home + "/data/applications");
    const std::string script = dir_.path() + "/opener.sh";
    std::ofstream(script) << "#!/bin/sh\necho \"$1\" >> " << opened << "\n";
    chmod(script.c_str(), 0755);
    std::ofstream(home + "/data/applications/opener.desktop")
        << "[Desktop Entry]\nType=Application\nName=Opener\nExec=" << script
        << " %f\nMimeType=text/plain;application/toml;\nNoDisplay=true\n";
    std::ofstream(home + "/config/mimeapps.list")
        << "[Default Applications]\ntext/plain=opener.desktop\napplication/toml=opener.desktop\n";
  };
  OrlinAppProcess app(appEnv(sway, bus), "[audio]\nsounds = false\n", withOpener);
  ASSERT_TRUE(app.waitForLog("settings applied; the shortcuts work", 20)) << app.log();
  ASSERT_TRUE(app.waitForLog("status icon shown by the desktop's status area", 10)) << app.log();
  ASSERT_TRUE(eventually([&] { return tray.firstItem().has_value(); })) << app.log();
  const TrayItem item = *tray.firstItem();
  const char* sni = "org.kde.StatusNotifierItem";
  const auto icon = [&] { return tray.text(item.service, item.path, sni, "IconName"); };
  const auto status = [&] { return tray.text(item.service, item.path, sni, "Status"); };

  EXPECT_EQ(tray.text(item.service, item.path, sni, "Id"), "orlin");
  EXPECT_EQ(tray.text(item.service, item.path, sni, "Title"), "Orlin");
  const std::string themePath = tray.text(item.service, item.path, sni, "IconThemePath");
  for (const char* name : {"orlin-idle", "orlin-recording", "orlin-transcribing", "orlin-meeting"})
    EXPECT_TRUE(std::filesystem::exists(themePath + "/" + name + ".svg")) << themePath << " " << name;
  EXPECT_TRUE(eventually([&] { return icon() == "orlin-idle" && status() == "Active"; })) << icon() << " " << status();

  // A dictation: recording, then transcribing, then idle again.
  feed("{\"event\":\"recording\",\"mode\":\"dictation\"}\n");
  EXPECT_TRUE(eventually([&] { return icon() == "orlin-recording" && status() == "NeedsAttention"; }))
      << icon() << " " << status();
  EXPECT_EQ(tray.text(item.service, item.path, sni, "AttentionIconName"), "orlin-recording");
  feed("{\"event\":\"stopped\"}\n");
  EXPECT_TRUE(eventually([&] { return icon() == "orlin-transcribing" && status() == "Active"; })) << icon();
  feed("{\"event\":\"transcript\",\"mode\":\"dictation\",\"text\":\"\"}\n");
  EXPECT_TRUE(eventually([&] { return icon() == "orlin-idle"; })) << icon();

  // The menu, as the host shows it; its first entry starts meeting notes.
  const std::string menuPath = tray.text(item.service, item.path, sni, "Menu");
  ASSERT_FALSE(menuPath.empty());
  auto entries = tray.menu(item.service, menuPath);
  for (const char* label : {"Start meeting notes", "Open history", "Open settings file", "Quit Orlin"})
    EXPECT_TRUE(entries.count(label)) << label;
  ASSERT_TRUE(tray.click(item.service, menuPath, entries["Start meeting notes"]));
  EXPECT_TRUE(eventually([&] { return icon() == "orlin-meeting"; })) << icon() << app.log();
  EXPECT_TRUE(eventually([&] { return tray.menu(item.service, menuPath).count("Stop meeting notes") == 1; }));
  // A dictation during the meeting shows as the dictation, then the meeting again.
  feed("{\"event\":\"recording\",\"mode\":\"dictation\"}\n");
  EXPECT_TRUE(eventually([&] { return icon() == "orlin-recording"; })) << icon();
  feed("{\"event\":\"cancelled\",\"reason\":\"short\"}\n");
  EXPECT_TRUE(eventually([&] { return icon() == "orlin-meeting"; })) << icon();
  // Stopped from the command line: the notes are written and the icon is idle again.
  auto stopped = app.cli({"meeting", "stop"}, 20);
  ASSERT_TRUE(stopped) << app.log();
  EXPECT_NE(stopped->find("Meeting notes: "), std::string::npos);
  EXPECT_TRUE(eventually([&] { return icon() == "orlin-idle"; })) << icon();
  entries = tray.menu(item.service, menuPath);
  EXPECT_TRUE(entries.count("Start meeting notes"));

  // A model download at the first start: its progress is the icon's title (the tooltip).
  const auto title = [&] { return tray.text(item.service, item.path, sni, "Title"); };
  feed("{\"event\":\"ready\",\"speechEngine\":\"pocketsphinx\",\"speechModel\":null}\n");
  EXPECT_TRUE(eventually([&] { return title() == "Orlin: downloading the speech model openai/whisper-base.en"; }))
      << title();
  feed("{\"event\":\"assetsProgress\",\"locale\":\"en-US\",\"model\":\"openai/whisper-base.en\","
       "\"receivedBytes\":145000000,\"totalBytes\":290000000}\n");
  EXPECT_TRUE(eventually([&] { return title() == "Orlin: downloading openai/whisper-base.en, 50 % (145 MB of 290 MB)"; }))
      << title();

  // The helper ends: the icon stays, idle; the download's title goes (the next helper goes on).
  const size_t from = app.logSize();
  feed("{\"event\":\"recording\",\"mode\":\"dictation\"}\n");
  EXPECT_TRUE(eventually([&] { return icon() == "orlin-recording"; })) << icon();
  feed("!exit\n");
  ASSERT_TRUE(app.waitForLog("the helper ended", 10, from)) << app.log();
  EXPECT_TRUE(eventually([&] { return icon() == "orlin-idle"; })) << icon();
  EXPECT_TRUE(eventually([&] { return title() == "Orlin"; })) << title();

  // The history (as text) and the settings file open in the desktop's application for them.
  ASSERT_TRUE(tray.click(item.service, menuPath, entries["Open history"]));
  ASSERT_TRUE(tray.click(item.service, menuPath, entries["Open settings file"]));
  const auto openedFiles = [&] {
    std::stringstream s;
    s << std::ifstream(opened).rdbuf();
    return s.str();
  };
  const std::string historyText = app.env().at("XDG_RUNTIME_DIR") + "/orlin/history.txt";
  // Each opens in its own process: in either order.
  EXPECT_TRUE(eventually([&] {
    const std::string files = openedFiles();
    return files == historyText + "\n" + app.configFile() + "\n" ||
           files == app.configFile() + "\n" + historyText + "\n";
  })) << openedFiles() << app.log();
  std::stringstream history;
  history << std::ifstream(historyText).rdbuf();
  EXPECT_NE(history.str().find("No dictations yet."), std::string::npos) << history.str();

  // Quit from the menu ends the app.
  ASSERT_TRUE(tray.click(item.service, menuPath, entries["Quit Orlin"]));
  EXPECT_EQ(app.process().wait(15), 0) << app.log();
}

TEST_F(StatusIconOnSwaybar, WithoutAStatusHostTheAppRunsAndSaysSoOnce) {
  HeadlessSway sway({.sessionBus = true});
  ASSERT_TRUE(sway.ok()) << sway.error();
  OrlinAppProcess app(appEnv(sway, sway.env().at("DBUS_SESSION_BUS_ADDRESS")), "[audio]\nsounds = false\n");
  ASSERT_TRUE(app.waitForLog("settings applied; the shortcuts work", 20)) << app.log();
  const std::string said = "this desktop has no status area (system tray) for Orlin's icon; Orlin works without it";
  ASSERT_TRUE(app.waitForLog(said, 10)) << app.log();
  feed("{\"event\":\"recording\",\"mode\":\"dictation\"}\n{\"event\":\"stopped\"}\n");
  ASSERT_TRUE(app.waitForLog("state: transcribing", 10)) << app.log();
  const std::string log = app.log();
  EXPECT_EQ(log.find(said), log.rfind(said)) << log;
  EXPECT_EQ(log.find("Orlin has no icon on this desktop"), std::string::npos) << log;  // said at the first start
  auto started = app.cli({"meeting", "start"}, 20);
  EXPECT_TRUE(started) << app.log();

  // At the first start (no settings yet) a notice says what to install.
  OrlinAppProcess first(appEnv(sway, sway.env().at("DBUS_SESSION_BUS_ADDRESS")), "");
  ASSERT_TRUE(first.waitForLog("[orlin] Orlin has no icon on this desktop. Orlin's icon and menu need a status area", 20))
      << first.log();
}

// The picture of a part of sway's screen (grim, PPM): whether a pixel of the indicator's red dot
// is in it.
bool redDotIn(const HeadlessSway& sway, const std::string& geometry) {
  ChildProcess::Options o = sway.clientOptions();
  o.pipeStdout = true;
  o.quiet = true;
  ChildProcess grim({"grim", "-g", geometry, "-t", "ppm", "-"}, o);
  const std::string ppm = grim.readOutput(5);
  // "P6\nW H\n255\n" then the pixels.
  std::istringstream header(ppm);
  std::string magic;
  int w = 0, h = 0, max = 0;
  header >> magic >> w >> h >> max;
  if (magic != "P6" || w <= 0 || h <= 0) return false;
  const size_t start = static_cast<size_t>(header.tellg()) + 1;
  for (size_t i = start; i + 2 < ppm.size(); i += 3) {
    const auto r = static_cast<unsigned char>(ppm[i]), g = static_cast<unsigned char>(ppm[i + 1]),
               b = static_cast<unsigned char>(ppm[i + 2]);
    if (r > 200 && g < 80 && b < 80) return true;
  }
  return false;
}

// The app id of the window that has sway's keyboard focus.
std::string focusedApp(const HeadlessSway& sway) {
  const auto tree = nlohmann::json::parse(sway.swaymsg({"-t", "get_tree"}), nullptr, false);
  std::function<std::string(const nlohmann::json&)> find = [&](const nlohmann::json& node) -> std::string {
    if (!node.is_object()) return "";
    if (node.value("focused", false) && node.contains("app_id") && node["app_id"].is_string())
      return node["app_id"].get<std::string>();
    for (const char* key : {"nodes", "floating_nodes"})
      if (node.contains(key))
        for (const auto& child : node[key])
          if (auto found = find(child); !found.empty()) return found;
    return "";
  };
  return find(tree);
}

// On sway the recording indicator is a layer-shell overlay at the top of the screen: it shows
// from "recording" to "stopped" and the window typed into keeps the keyboard.
TEST_F(StatusIconOnSwaybar, TheRecordingIndicatorShowsOnTopWithoutTakingTheKeyboard) {
  HeadlessSway sway({.sessionBus = true});
  ASSERT_TRUE(sway.ok()) << sway.error();
  TempDir home;
  auto o = sway.clientOptions();
  o.env["HOME"] = home.path();
  o.quiet = true;
  ChildProcess foot({"foot", "--app-id=indicator-target", "sh", "-c", "cat > /dev/null"}, o);
  ASSERT_TRUE(sway.waitForWindow("indicator-target", 40));
  ASSERT_TRUE(eventually([&] { return focusedApp(sway) == "indicator-target"; })) << sway.swaymsg({"-t", "get_tree"});
  OrlinAppProcess app(appEnv(sway, sway.env().at("DBUS_SESSION_BUS_ADDRESS")), "[audio]\nsounds = false\n");
  ASSERT_TRUE(app.waitForLog("settings applied; the shortcuts work", 20)) << app.log();
  ASSERT_TRUE(app.waitForLog("while Orlin listens (layer shell)", 5)) << app.log();
  const std::string top = "440,0 400x60";  // the middle of the top of the 1280-wide screen
  EXPECT_FALSE(redDotIn(sway, top));

  feed("{\"event\":\"recording\",\"mode\":\"dictation\",\"id\":\"r1\"}\n{\"event\":\"level\",\"rms\":0.1}\n");
  const auto fed = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] { return redDotIn(sway, top); }, 5)) << app.log();
  std::cout << "indicator seen " << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - fed).count()
            << " ms after \"recording\" was sent\n";
  EXPECT_EQ(focusedApp(sway), "indicator-target");
  feed("{\"event\":\"stopped\",\"id\":\"r1\"}\n");
  EXPECT_TRUE(eventually([&] { return !redDotIn(sway, top); }, 5)) << app.log();
  EXPECT_EQ(focusedApp(sway), "indicator-target");
}

}  // namespace
}  // namespace orlin::testing
