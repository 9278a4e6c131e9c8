// The built desktop app on a private Wayland desktop: a headless sway (by default with a session
// bus and AT-SPI), PulseAudio with a virtual microphone, speech made for it. The keys reach the
// helper as sway's key bindings deliver them (`orlin-helper trigger`); applications are native
// Wayland clients of the compositor.
#pragma once

#include "tests/orlin/orlin_app_process.h"
#include "tests/support/headless_sway.h"
#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orlin::testing {

class SwayDesktop {
 public:
  explicit SwayDesktop(const HeadlessSway::Options& options = {.sessionBus = true}) : sway_(options) {
    haveSpeech_ = makeDictationWav(kSentence, speech_.path() + "/speech.wav");
  }

  // The settings the tests start from: no sound cues, then `extra`.
  static std::string settings(const std::string& extra = "") { return "[audio]\nsounds = false\n" + extra; }

  // Whether the compositor, the microphone and the speech are there; why not in `why`.
  bool ready(std::string& why) {
    if (!sway_.ok()) why = sway_.error();
    else if (!pulse_.ok()) why = pulse_.error();
    else if (!haveSpeech_) why = "no speech could be made";
    else if (!pulse_.waitForMicrophone()) why = "the microphone gives nothing";
    return why.empty();
  }
  const HeadlessSway& sway() const { return sway_; }
  std::string busAddress() const { return sway_.env().at("DBUS_SESSION_BUS_ADDRESS"); }
  // The compositor's socket by its full path, for clients with a runtime directory of their own.
  std::string waylandSocket() const { return sway_.runtimeDir() + "/" + sway_.waylandDisplay(); }

  // The app with its own runtime directory (where its helper's trigger socket lies); `extra` adds
  // to the desktop's variables or replaces them. Waits until its shortcuts work.
  std::unique_ptr<OrlinAppProcess> startApp(const std::string& settings, const std::map<std::string, std::string>& extra = {}) {
    auto e = sway_.env();
    e["WAYLAND_DISPLAY"] = waylandSocket();
    for (const auto& [k, v] : pulse_.env()) e[k] = v;
    for (const auto& [k, v] : extra) e[k] = v;
    auto app = std::make_unique<OrlinAppProcess>(e, settings);
    EXPECT_TRUE(app->started());
    EXPECT_TRUE(app->waitForLog("settings applied; the shortcuts work", 30)) << app->log();
    return app;
  }

  // A client of this desktop with a home of its own; waits until its window is mapped.
  ChildProcess open(const std::vector<std::string>& argv, const std::string& window,
                    const std::map<std::string, std::string>& extra = {}) {
    auto o = sway_.clientOptions();
    o.env["HOME"] = home_.path();
    for (const auto& [k, v] : extra) o.env[k] = v;
    o.quiet = true;
    ChildProcess child(argv, o);
    EXPECT_TRUE(sway_.waitForWindow(window, 40)) << window << " did not come up";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return child;
  }

  // Push-to-talk as sway's bindings deliver it: the press, the speech (the sentence, or the
  // recording `wav`), the release; waits for the insert.
  bool dictate(OrlinAppProcess& app, const std::string& wav = "") {
    const size_t from = app.logSize();
    auto trigger = [&](const char* edge) {
      return runIn({{"XDG_RUNTIME_DIR", app.env().at("XDG_RUNTIME_DIR")}},
                   {ORLIN_HELPER_BINARY, "trigger", "pushToTalk", edge}) == 0;
    };
    if (!trigger("press")) return false;
    const bool recording = app.waitForLog("recording (dictation)", 10, from).has_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // a person starts speaking a moment later
    const bool played = recording && pulse_.playIntoMicrophone(wav.empty() ? speech_.path() + "/speech.wav" : wav);
    trigger("release");
    EXPECT_TRUE(recording) << app.log();
    EXPECT_TRUE(played);
    return played && app.waitForLog("[orlin] inserted", 60, from).has_value();
  }

  // The variables for Firefox as a native Wayland client. It refuses to run as root with the
  // compositor user's runtime directory: it gets `runtimeDir` of its own and the compositor's
  // socket by its full path.
  std::map<std::string, std::string> firefoxEnv(const std::string& runtimeDir) const {
    return {{"MOZ_ENABLE_WAYLAND", "1"},
            {"MOZ_DISABLE_NONLOCAL_CONNECTIONS", "1"},
            {"XDG_RUNTIME_DIR", runtimeDir},
            {"WAYLAND_DISPLAY", waylandSocket()}};
  }

  // Presses Return in the window that has the keyboard, as any key reaches it on sway: through the
  // virtual keyboard (wtype).
  bool pressReturn() const { return runIn(sway_.env(), {"wtype", "-k", "Return"}) == 0; }

 private:
  HeadlessSway sway_;
  PulseServer pulse_;
  TempDir speech_, home_;
  bool haveSpeech_ = false;
};

// One desktop for a test suite.
class OrlinAppOnSway : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { desktop = new SwayDesktop(); }
  static void TearDownTestSuite() {
    delete desktop;
    desktop = nullptr;
  }
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(desktop->ready(why)) << why;
  }
  std::unique_ptr<OrlinAppProcess> startApp(const std::string& settings) { return desktop->startApp(settings); }
  ChildProcess open(const std::vector<std::string>& argv, const std::string& window,
                    const std::map<std::string, std::string>& extra = {}) {
    return desktop->open(argv, window, extra);
  }

  static inline SwayDesktop* desktop = nullptr;
};

}  // namespace orlin::testing
