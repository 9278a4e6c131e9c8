// Dictation on Whisper through the desktop app into the applications people use on X11: Mousepad,
// xterm and a text area in Firefox, each hearing sentences a person would say; nine words in ten
// right in each, and dictations in a row into a field read as sentences in a row.
#include "tests/orlin/firefox_on_a_text_area.h"
#include "tests/orlin/orlin_app_desktop.h"
#include "tests/orlin/whisper_dictation.h"
#include "tests/support/accessibility_tree.h"

#include <gtest/gtest.h>

namespace orlin::testing {
namespace {

class OrlinAppWhisperTargets : public WhisperDictation<OrlinAppE2E> {
 protected:
  std::unique_ptr<OrlinAppProcess> startApp() { return OrlinAppE2E::startApp(config(speechSettings())); }
  std::function<bool(const std::string&)> dictation(OrlinAppProcess& app) {
    return [this, &app](const std::string& wav) { return dictate(app, false, wav); };
  }
};

TEST_F(OrlinAppWhisperTargets, MousepadGetsWhatWasSaid) {
  auto app = startApp();
  ChildProcess editor = openWindow({"mousepad", "--disable-server"}, "Mousepad");
  dictateIntoAField(*app, forApplication(0), dictation(*app), x->sessionBusAddress(), "mousepad");
}

// A terminal: each dictation a line of its own, as commands are typed.
TEST_F(OrlinAppWhisperTargets, AnXtermGetsWhatWasSaid) {
  auto app = startApp();
  TempDir dir;
  const std::string file = dir.path() + "/typed";
  ChildProcess term = openWindow({"xterm", "-u8", "-T", "Terminal target", "-e", "sh", "-c", catAsTyped(file)}, "Terminal target");
  const auto sentences = forApplication(1);
  const std::string typed = dictateLines(*app, sentences, file, dictation(*app),
                                         [&] { return runIn(x->env(), {"xdotool", "key", "Return"}) == 0; });
  expectMostWordsRight(sentences, typed);
}

TEST_F(OrlinAppWhisperTargets, AFirefoxTextareaGetsWhatWasSaid) {
  TempDir dir;
  AccessibilityTree tree(x->sessionBusAddress());
  ASSERT_TRUE(tree.enable());  // as with a screen reader; Firefox builds its tree only then
  auto app = startApp();
  ChildProcess browser = openWindow(firefoxOnATextArea(dir.path()), kFirefoxPageTitle, {{"MOZ_DISABLE_NONLOCAL_CONNECTIONS", "1"}});
  dictateIntoAField(*app, forApplication(2), dictation(*app), x->sessionBusAddress(), "firefox");
}

}  // namespace
}  // namespace orlin::testing
