// The built desktop app on a private desktop: Xvfb with openbox, a session bus with AT-SPI,
// PulseAudio with a virtual microphone, speech made for it. The push-to-talk keys are held with
// xdotool while the speech plays into the microphone.
#pragma once

#include "tests/orlin/orlin_app_process.h"
#include "tests/support/notification_server.h"
#include "tests/support/pulse_server.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <thread>

namespace orlin::testing {

// The shortcuts in the names people write (alt, super), which the app translates for the helper.
inline std::string config(const std::string& extra = "") {
  return "[shortcuts]\npush_to_talk = [\"ctrl\", \"alt\"]\ncommand = [\"ctrl\", \"shift\"]\n"
         "hands_free = [\"super\", \"h\"]\n[audio]\nsounds = false\n" +
         extra;
}

// A dictation into an empty field as typed: its first letter a capital (the field's start).
inline std::string atFieldStart(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// The first notification whose summary holds `summary`, waiting up to `seconds` for it.
inline std::optional<NotificationServer::Notification> waitForNotice(const NotificationServer& server,
                                                                     const std::string& summary, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  do {
    for (const auto& n : server.notifications())
      if (n.summary.find(summary) != std::string::npos) return n;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

inline std::string readAll(ChildProcess& child, double seconds) { return child.readOutput(seconds); }


class OrlinAppE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x = new XServer(XServer::Options{.sessionBus = true});
    pulse = new PulseServer();
    speech = new TempDir();
    haveSpeech = makeDictationWav(kSentence, speech->path() + "/speech.wav");
  }
  static void TearDownTestSuite() {
    delete pulse;
    delete x;
    delete speech;
  }
  void SetUp() override {
    ASSERT_TRUE(x->ok()) << x->error();
    ASSERT_TRUE(pulse->ok()) << pulse->error();
    ASSERT_TRUE(haveSpeech);
    ASSERT_TRUE(pulse->waitForMicrophone());
  }
  std::map<std::string, std::string> env() const {
    auto e = x->env();
    for (const auto& [k, v] : pulse->env()) e[k] = v;
    return e;
  }
  // Starts the app and waits until its shortcuts listen.
  std::unique_ptr<OrlinAppProcess> startApp(const std::string& settings, std::map<std::string, std::string> extra = {}) {
    auto e = env();
    for (const auto& [k, v] : extra) e[k] = v;
    auto app = std::make_unique<OrlinAppProcess>(e, settings);
    EXPECT_TRUE(app->started());
    EXPECT_TRUE(app->waitForLog("settings applied; the shortcuts work", 30)) << app->log();
    return app;
  }
  // Starts `argv` on the desktop and waits until its window, titled with `title` in it, is active
  // (it then has the keyboard focus).
  ChildProcess openWindow(const std::vector<std::string>& argv, const std::string& title,
                          std::map<std::string, std::string> extraEnv = {}, bool pipeStdout = false) {
    ChildProcess::Options o;
    o.env = x->env();
    for (auto& [k, v] : extraEnv) o.env[k] = v;
    o.pipeStdout = pipeStdout;
    o.quiet = !pipeStdout;
    ChildProcess child(argv, o);
    bool active = false;
    for (int i = 0; i < 400 && !active; ++i) {
      ChildProcess::Options q;
      q.env = x->env();
      q.pipeStdout = true;
      q.pipeStderr = true;  // "no active window" while the window comes up
      ChildProcess window({"xdotool", "getactivewindow", "getwindowname"}, q);
      active = readAll(window, 2).find(title) != std::string::npos;
      if (!active) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(active) << "the window \"" << title << "\" did not come up";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return child;
  }
  ChildProcess entry() {
    return openWindow({"zenity", "--entry", "--title=Dictation target", "--text=Say"}, "Dictation target", {}, true);
  }
  // Holds push-to-talk (or the command shortcut) while the sentence (or the recording `wav`)
  // plays into the microphone; waits for the insert.
  bool dictate(OrlinAppProcess& app, bool command = false, const std::string& wav = "") {
    const size_t from = app.logSize();
    const std::string second = command ? "Shift_L" : "Alt_L";
    if (runIn(x->env(), {"xdotool", "keydown", "Control_L", "keydown", second}) != 0) return false;
    const bool recording =
        app.waitForLog(command ? "recording (command)" : "recording (dictation)", 10, from).has_value();
    // A person starts speaking a moment after pressing the keys.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const bool played = recording && pulse->playIntoMicrophone(wav.empty() ? speech->path() + "/speech.wav" : wav);
    runIn(x->env(), {"xdotool", "keyup", second, "keyup", "Control_L"});
    EXPECT_TRUE(recording) << app.log();
    EXPECT_TRUE(played);
    return played && app.waitForLog("[orlin] inserted", 60, from).has_value();
  }
  // Presses Return in the entry and returns what zenity printed.
  std::string entryText(ChildProcess& zenity) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the application's own paste
    runIn(x->env(), {"xdotool", "key", "Return"});
    return readAll(zenity, 10);
  }

  static inline XServer* x = nullptr;
  static inline PulseServer* pulse = nullptr;
  static inline TempDir* speech = nullptr;
  static inline bool haveSpeech = false;
};

}  // namespace orlin::testing
