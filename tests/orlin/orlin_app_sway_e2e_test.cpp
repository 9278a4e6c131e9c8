// Dictation through the desktop app on sway (headless, with a session bus and AT-SPI), the keys
// reaching the helper as sway's key bindings deliver them (`orlin-helper trigger`), speech from a
// private PulseAudio microphone: into foot with its default configuration (read from what it hands
// to `cat`), a GTK editor (Mousepad) and a Firefox text area, both native Wayland clients, read as a
// screen reader reads them.
#include "tests/orlin/editable_text.h"
#include "tests/orlin/firefox_on_a_text_area.h"
#include "tests/orlin/orlin_app_process.h"
#include "tests/polish/model_server.h"
#include "tests/support/headless_sway.h"
#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace orlin::testing {
namespace {

constexpr const char* kSentence = "the weather is nice today";

class OrlinAppOnSway : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sway = new HeadlessSway({.sessionBus = true});
    pulse = new PulseServer();
    speech = new TempDir();
    haveSpeech = makeDictationWav(kSentence, speech->path() + "/speech.wav");
  }
  static void TearDownTestSuite() {
    delete pulse;
    delete sway;
    delete speech;
  }
  void SetUp() override {
    ASSERT_TRUE(sway->ok()) << sway->error();
    ASSERT_TRUE(pulse->ok()) << pulse->error();
    ASSERT_TRUE(haveSpeech);
    ASSERT_TRUE(pulse->waitForMicrophone());
  }
  // The app with its own runtime directory (where its helper's trigger socket lies); the
  // compositor is named by the full path of its socket.
  std::unique_ptr<OrlinAppProcess> startApp(const std::string& settings) {
    auto e = sway->env();
    e["WAYLAND_DISPLAY"] = sway->runtimeDir() + "/" + sway->waylandDisplay();
    for (const auto& [k, v] : pulse->env()) e[k] = v;
    auto app = std::make_unique<OrlinAppProcess>(e, settings);
    EXPECT_TRUE(app->started());
    EXPECT_TRUE(app->waitForLog("settings applied; the shortcuts work", 30)) << app->log();
    return app;
  }
  // A Wayland client of this desktop with a home of its own; waits until its window is mapped.
  ChildProcess open(const std::vector<std::string>& argv, const std::string& window,
                    std::map<std::string, std::string> extra = {}) {
    auto o = sway->clientOptions();
    o.env["HOME"] = home.path();
    for (const auto& [k, v] : extra) o.env[k] = v;
    o.quiet = true;
    ChildProcess child(argv, o);
    EXPECT_TRUE(sway->waitForWindow(window, 40)) << window << " did not come up";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return child;
  }
  // Push-to-talk as sway's bindings deliver it: the press, the speech, the release.
  bool dictate(OrlinAppProcess& app) {
    const size_t from = app.logSize();
    auto trigger = [&](const char* edge) {
      return runIn({{"XDG_RUNTIME_DIR", app.env().at("XDG_RUNTIME_DIR")}},
                   {ORLIN_HELPER_BINARY, "trigger", "pushToTalk", edge}) == 0;
    };
    if (!trigger("press")) return false;
    const bool recording = app.waitForLog("recording (dictation)", 10, from).has_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // a person starts speaking a moment later
    const bool played = recording && pulse->playIntoMicrophone(speech->path() + "/speech.wav");
    trigger("release");
    EXPECT_TRUE(recording) << app.log();
    return played && app.waitForLog("[orlin] inserted", 60, from).has_value();
  }
  std::string busAddress() const { return sway->env().at("DBUS_SESSION_BUS_ADDRESS"); }

  TempDir home;
  static inline HeadlessSway* sway = nullptr;
  static inline PulseServer* pulse = nullptr;
  static inline TempDir* speech = nullptr;
  static inline bool haveSpeech = false;
};

std::string config(const std::string& extra = "") { return "[audio]\nsounds = false\n" + extra; }

TEST_F(OrlinAppOnSway, FootAsItComesGetsTheText) {
  auto app = startApp(config());
  TempDir dir;
  chmod(dir.path().c_str(), 0777);
  const std::string file = dir.path() + "/typed";
  ChildProcess term = open({"foot", "--title=Terminal target", "sh", "-c", "cat > " + file}, "Terminal target");
  ASSERT_TRUE(dictate(*app)) << app->log();
  const std::string inserted = latest(*app).finalText;
  ASSERT_FALSE(inserted.empty()) << app->log();
  // Return reaches the terminal as any key does on sway: through the virtual keyboard (wtype).
  ASSERT_EQ(runIn(sway->env(), {"wtype", "-k", "Return"}), 0);
  std::string typed;
  for (int i = 0; i < 100 && typed.find('\n') == std::string::npos; ++i) {
    std::ifstream in(file);
    typed.assign(std::istreambuf_iterator<char>(in), {});
    if (typed.find('\n') == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(typed, inserted + "\n");
}

TEST_F(OrlinAppOnSway, AGtkEditorAndAFirefoxTextAreaGetTwoSentences) {
  ModelServer model(ModelServer::punctuating());
  auto app = startApp(config("[polish]\nenabled = true\nserver = \"" + model.address() + "\"\n"));
  AccessibilityTree tree(busAddress());
  ASSERT_TRUE(tree.enable());  // as with a screen reader; Firefox builds its tree only then
  struct Target {
    std::vector<std::string> argv;
    std::string window, accessibleName;
    std::map<std::string, std::string> env;
  };
  TempDir dir, runtime;
  // Firefox refuses to run as root with the compositor user's runtime directory: it gets one of
  // its own and the compositor's socket by its full path.
  const std::string socket = sway->runtimeDir() + "/" + sway->waylandDisplay();
  const Target targets[] = {
      {{"mousepad", "--disable-server"}, "Mousepad", "mousepad", {{"GDK_BACKEND", "wayland"}}},
      {firefoxOnATextArea(dir.path()), kFirefoxPageTitle, "firefox",
       {{"MOZ_ENABLE_WAYLAND", "1"},
        {"MOZ_DISABLE_NONLOCAL_CONNECTIONS", "1"},
        {"XDG_RUNTIME_DIR", runtime.path()},
        {"WAYLAND_DISPLAY", socket}}},
  };
  for (const Target& t : targets) {
    SCOPED_TRACE(t.window);
    ChildProcess window = open(t.argv, t.window, t.env);
    ASSERT_TRUE(dictate(*app)) << app->log();
    const std::string first = latest(*app).finalText;
    EXPECT_EQ(editableText(busAddress(), t.accessibleName, [&](const std::string& s) { return s == first; }), first);
    ASSERT_TRUE(dictate(*app)) << app->log();
    const std::string second = latest(*app).finalText;
    EXPECT_EQ(editableText(busAddress(), t.accessibleName, [&](const std::string& s) { return s.size() > first.size(); }),
              first + second);
    EXPECT_EQ(second.rfind(" ", 0), 0u) << second;  // a space before the second sentence
  }
}

}  // namespace
}  // namespace orlin::testing
