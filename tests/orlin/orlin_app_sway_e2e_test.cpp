// Dictation through the desktop app on sway (headless, with a session bus and AT-SPI), the keys
// reaching the helper as sway's key bindings deliver them (`orlin-helper trigger`), speech from a
// private PulseAudio microphone: into foot with its default configuration (read from what it hands
// to `cat`), a GTK editor (Mousepad) and a Firefox text area, both native Wayland clients, read as a
// screen reader reads them.
#include "tests/orlin/editable_text.h"
#include "tests/orlin/firefox_on_a_text_area.h"
#include "tests/orlin/orlin_app_on_sway.h"
#include "tests/polish/model_server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace orlin::testing {
namespace {

TEST_F(OrlinAppOnSway, FootAsItComesGetsTheText) {
  auto app = startApp(SwayDesktop::settings());
  TempDir dir;
  chmod(dir.path().c_str(), 0777);
  const std::string file = dir.path() + "/typed";
  ChildProcess term = open({"foot", "--title=Terminal target", "sh", "-c", "cat > " + file}, "Terminal target");
  ASSERT_TRUE(desktop->dictate(*app)) << app->log();
  const std::string inserted = latest(*app).finalText;
  ASSERT_FALSE(inserted.empty()) << app->log();
  ASSERT_TRUE(desktop->pressReturn());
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
  auto app = startApp(SwayDesktop::settings("[polish]\nenabled = true\nserver = \"" + model.address() + "\"\n"));
  AccessibilityTree tree(desktop->busAddress());
  ASSERT_TRUE(tree.enable());  // as with a screen reader; Firefox builds its tree only then
  struct Target {
    std::vector<std::string> argv;
    std::string window, accessibleName;
    std::map<std::string, std::string> env;
  };
  TempDir dir, runtime;
  const Target targets[] = {
      {{"mousepad", "--disable-server"}, "Mousepad", "mousepad", {{"GDK_BACKEND", "wayland"}}},
      {firefoxOnATextArea(dir.path()), kFirefoxPageTitle, "firefox", desktop->firefoxEnv(runtime.path())},
  };
  for (const Target& t : targets) {
    SCOPED_TRACE(t.window);
    ChildProcess window = open(t.argv, t.window, t.env);
    ASSERT_TRUE(desktop->dictate(*app)) << app->log();
    const std::string first = latest(*app).finalText;
    EXPECT_EQ(editableText(desktop->busAddress(), t.accessibleName, [&](const std::string& s) { return s == first; }), first);
    ASSERT_TRUE(desktop->dictate(*app)) << app->log();
    const std::string second = latest(*app).finalText;
    EXPECT_EQ(editableText(desktop->busAddress(), t.accessibleName, [&](const std::string& s) { return s.size() > first.size(); }),
              first + second);
    EXPECT_EQ(second.rfind(" ", 0), 0u) << second;  // a space before the second sentence
  }
}

}  // namespace
}  // namespace orlin::testing
