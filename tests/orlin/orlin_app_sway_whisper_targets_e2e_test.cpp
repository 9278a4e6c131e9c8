// Dictation on Whisper through the desktop app on sway, push-to-talk as sway's bindings deliver
// it, into native Wayland applications: foot (each dictation a line of its own), Mousepad and a
// Firefox text area (read as a screen reader reads them), each hearing sentences a person would
// say; nine words in ten right in each, and dictations in a row into a field read as sentences
// in a row.
#include "tests/orlin/firefox_on_a_text_area.h"
#include "tests/orlin/orlin_app_on_sway.h"
#include "tests/orlin/whisper_dictation.h"
#include "tests/support/accessibility_tree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orlin::testing {
namespace {

class OrlinAppWhisperOnSway : public WhisperDictation<OrlinAppOnSway> {
 protected:
  std::unique_ptr<OrlinAppProcess> startApp() { return OrlinAppOnSway::startApp(SwayDesktop::settings(speechSettings())); }
  std::function<bool(const std::string&)> dictation(OrlinAppProcess& app) {
    return [&app](const std::string& wav) { return desktop->dictate(app, wav); };
  }
};

TEST_F(OrlinAppWhisperOnSway, FootGetsWhatWasSaid) {
  auto app = startApp();
  TempDir dir;
  chmod(dir.path().c_str(), 0777);
  const std::string file = dir.path() + "/typed";
  ChildProcess term = open({"foot", "--title=Terminal target", "sh", "-c", catAsTyped(file)}, "Terminal target");
  const auto sentences = forApplication(0);
  const std::string typed = dictateLines(*app, sentences, file, dictation(*app), [] { return desktop->pressReturn(); });
  expectMostWordsRight(sentences, typed);
}

TEST_F(OrlinAppWhisperOnSway, MousepadGetsWhatWasSaid) {
  AccessibilityTree tree(desktop->busAddress());
  ASSERT_TRUE(tree.enable());
  auto app = startApp();
  ChildProcess editor = open({"mousepad", "--disable-server"}, "Mousepad", {{"GDK_BACKEND", "wayland"}});
  dictateIntoAField(*app, forApplication(1), dictation(*app), desktop->busAddress(), "mousepad");
}

TEST_F(OrlinAppWhisperOnSway, AFirefoxTextareaGetsWhatWasSaid) {
  AccessibilityTree tree(desktop->busAddress());
  ASSERT_TRUE(tree.enable());  // as with a screen reader; Firefox builds its tree only then
  auto app = startApp();
  TempDir dir, runtime;
  ChildProcess browser = open(firefoxOnATextArea(dir.path()), kFirefoxPageTitle, desktop->firefoxEnv(runtime.path()));
  dictateIntoAField(*app, forApplication(2), dictation(*app), desktop->busAddress(), "firefox");
}

}  // namespace
}  // namespace orlin::testing
