// Dictation through the desktop app into the applications people use on X11: a terminal (xterm,
// whose text is read from what it hands to `cat`), a GTK editor (Mousepad, read as a screen reader
// reads it), a Qt editor (KWrite, read from the file it saves) and a text area in Firefox. Two dictations in a row stand as two
// sentences; the hands-free shortcut stops its own recording and the microphone closes.
#include "tests/orlin/firefox_on_a_text_area.h"
#include "tests/orlin/orlin_app_desktop.h"
#include "tests/polish/model_server.h"
#include "tests/orlin/editable_text.h"
#include "tests/support/accessibility_tree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace orlin::testing {
namespace {

class OrlinAppTargets : public OrlinAppE2E {
 protected:
  std::string editorText(const std::string& app, const std::function<bool(const std::string&)>& done) {
    return editableText(x->sessionBusAddress(), app, done);
  }
  // Microphone streams the audio server still has open.
  // (Columns: index, owner module, client, ...; the virtual microphone's own stream has no client.)
  std::string openRecordings() {
    std::istringstream lines(pulse->pactl({"list", "short", "source-outputs"}));
    std::string line, open;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string index, owner, client;
      fields >> index >> owner >> client;
      if (client != "-") open += line + "\n";
    }
    return open;
  }
};

TEST_F(OrlinAppTargets, AnXtermGetsTheTextThroughItsOwnPaste) {
  auto app = startApp(config());
  TempDir dir;
  const std::string file = dir.path() + "/typed";
  ChildProcess term = openWindow({"xterm", "-u8", "-T", "Terminal target", "-e", "sh", "-c", "cat > " + file},
                                 "Terminal target");
  ASSERT_TRUE(dictate(*app)) << app->log();
  runIn(x->env(), {"xdotool", "key", "Return"});
  const Latest heard = latest(*app);
  ASSERT_FALSE(heard.heard.empty()) << app->log();
  std::string typed;
  for (int i = 0; i < 100 && typed.find('\n') == std::string::npos; ++i) {
    std::ifstream in(file);
    typed.assign(std::istreambuf_iterator<char>(in), {});
    if (typed.find('\n') == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(typed, heard.finalText + "\n");
  EXPECT_GE(wordsFound(typed, kSentence), 3) << typed;
}

TEST_F(OrlinAppTargets, TwoDictationsIntoAGtkEditorStandAsTwoSentences) {
  ModelServer model(ModelServer::punctuating());
  auto app = startApp(config("[polish]\nenabled = true\nserver = \"" + model.address() + "\"\n"));
  ChildProcess editor = openWindow({"mousepad", "--disable-server"}, "Mousepad");
  ASSERT_TRUE(dictate(*app)) << app->log();
  const std::string first = latest(*app).finalText;
  ASSERT_TRUE(editorText("mousepad", [&](const std::string& t) { return t == first; }) == first) << app->log();
  ASSERT_TRUE(dictate(*app)) << app->log();
  // What was typed the second time: the sentence with a space before it.
  const std::string second = latest(*app).finalText;
  const std::string both = editorText("mousepad", [&](const std::string& t) { return t.size() > first.size(); });
  EXPECT_EQ(both, first + second);
  EXPECT_EQ(first.back(), '.') << first;
  ASSERT_GE(second.size(), 2u);
  EXPECT_EQ(second[0], ' ') << second;
  EXPECT_TRUE(std::isupper(static_cast<unsigned char>(second[1]))) << second;
}

TEST_F(OrlinAppTargets, AQtEditorGetsTheText) {
  AccessibilityTree tree(x->sessionBusAddress());
  ASSERT_TRUE(tree.enable());  // Qt publishes its tree once a screen reader asks for it (the helper reads it)
  auto app = startApp(config());
  // A new file, as when a person opens one (without one KWrite shows its welcome page).
  TempDir dir;
  const std::string file = dir.path() + "/notes.txt";
  ChildProcess editor = openWindow({"kwrite", file}, "notes.txt", {{"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_TRUE(dictate(*app)) << app->log();
  const Latest heard = latest(*app);
  ASSERT_FALSE(heard.heard.empty()) << app->log();
  // KWrite's text area answers AT-SPI with no text, so the document is read as saved (Ctrl+S).
  runIn(x->env(), {"xdotool", "key", "ctrl+s"});
  std::string saved;
  for (int i = 0; i < 100 && saved.empty(); ++i) {
    std::ifstream in(file);
    saved.assign(std::istreambuf_iterator<char>(in), {});
    if (saved.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(saved, heard.finalText + "\n");
  EXPECT_GE(wordsFound(heard.finalText, kSentence), 3) << heard.finalText;
}

TEST_F(OrlinAppTargets, AFirefoxTextareaGetsTheText) {
  TempDir dir;
  AccessibilityTree tree(x->sessionBusAddress());
  ASSERT_TRUE(tree.enable());  // as with a screen reader; Firefox builds its tree only then
  ModelServer model(ModelServer::punctuating());
  auto app = startApp(config("[polish]\nenabled = true\nserver = \"" + model.address() + "\"\n"));
  ChildProcess browser = openWindow(firefoxOnATextArea(dir.path()), kFirefoxPageTitle,
                                    {{"MOZ_DISABLE_NONLOCAL_CONNECTIONS", "1"}});
  ASSERT_TRUE(dictate(*app)) << app->log();
  const std::string first = latest(*app).finalText;
  EXPECT_EQ(editorText("firefox", [&](const std::string& t) { return t == first; }), first) << app->log();
  ASSERT_TRUE(dictate(*app)) << app->log();
  const std::string second = latest(*app).finalText;
  EXPECT_EQ(editorText("firefox", [&](const std::string& t) { return t.size() > first.size(); }), first + second);
  EXPECT_EQ(second.rfind(" ", 0), 0u) << second;
}

TEST_F(OrlinAppTargets, TheHandsFreeShortcutStopsItsRecordingAndTheMicrophoneCloses) {
  auto app = startApp(config());
  ChildProcess zenity = entry();
  size_t from = app->logSize();
  ASSERT_EQ(runIn(x->env(), {"xdotool", "key", "super+h"}), 0);
  ASSERT_TRUE(app->waitForLog("recording (hands-free)", 10, from)) << app->log();
  ASSERT_TRUE(pulse->playIntoMicrophone(speech->path() + "/speech.wav"));
  ASSERT_EQ(runIn(x->env(), {"xdotool", "key", "super+h"}), 0);
  ASSERT_TRUE(app->waitForLog("[orlin] inserted", 60, from)) << app->log();
  std::string open = openRecordings();
  for (int i = 0; i < 50 && !open.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    open = openRecordings();
  }
  EXPECT_EQ(open, "") << "the microphone stayed open";
  // One recording only: the stopping press started none.
  const std::string log = app->log().substr(from);
  size_t recordings = 0;
  for (size_t at = log.find("recording ("); at != std::string::npos; at = log.find("recording (", at + 1)) ++recordings;
  EXPECT_EQ(recordings, 1u) << log;
  EXPECT_GE(wordsFound(entryText(zenity), kSentence), 3);
}

}  // namespace
}  // namespace orlin::testing
