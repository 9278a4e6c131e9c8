// Dictation through the desktop app into the applications people use on X11: a terminal (xterm,
// whose text is read from what it hands to `cat`), a GTK editor (Mousepad, read as a screen reader
// reads it), a Qt editor (KWrite, read from the file it saves) and a text area in Firefox. Two dictations in a row stand as two
// sentences; the hands-free shortcut stops its own recording and the microphone closes.
#include "tests/orlin/orlin_app_desktop.h"
#include "tests/polish/model_server.h"
#include "tests/support/accessibility_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace orlin::testing {
namespace {

// A local model that punctuates: the text it was given, begun with a capital and ended with a
// full stop.
ModelServer::Handler punctuating() {
  return [](const ModelServer::Request& r) {
    if (r.path != "/v1/chat/completions") return ModelServer::scripted(ModelServer::Script::normal)(r);
    return ModelServer::chatAnswer(atFieldStart(ModelServer::userInput(r)) + ".");
  };
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

class OrlinAppTargets : public OrlinAppE2E {
 protected:
  // The text of the editable area of application `app` (by its accessible name, any case), once it
  // satisfies `done`; the last text read otherwise.
  std::string editorText(const std::string& app, const std::function<bool(const std::string&)>& done) {
    AccessibilityTree tree(x->sessionBusAddress());
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      auto area = tree.find("", [&](const AccessibilityTree::Node& n) {
        return n.editable && (n.role == "text" || n.role == "entry") && lower(n.app).find(app) != std::string::npos;
      });
      if (area) text = tree.text(*area).value_or("");
      if (done(text)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return text;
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
  ModelServer model(punctuating());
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

// Firefox ESR with a profile of its own and a local page whose text area has the focus. Firefox's
// first-run pages are off (a person's Firefox is past them), and everything it would send beyond
// this machine goes to a closed local port.
TEST_F(OrlinAppTargets, AFirefoxTextareaGetsTheText) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() + "/profile");
  std::ofstream(dir.path() + "/page.html")
      << "<!doctype html><html><head><meta charset=\"utf-8\"><title>Dictation page</title></head>"
         "<body><textarea rows=\"8\" cols=\"60\" autofocus></textarea></body></html>\n";
  {
    std::ofstream prefs(dir.path() + "/profile/user.js");
    for (const char* pref :
         {"\"browser.shell.checkDefaultBrowser\", false", "\"browser.startup.homepage_override.mstone\", \"ignore\"",
          "\"browser.aboutwelcome.enabled\", false", "\"datareporting.policy.dataSubmissionEnabled\", false",
          "\"toolkit.telemetry.reportingpolicy.firstRun\", false", "\"app.update.disabledForTesting\", true",
          "\"network.proxy.type\", 1", "\"network.proxy.http\", \"127.0.0.1\"", "\"network.proxy.http_port\", 9",
          "\"network.proxy.ssl\", \"127.0.0.1\"", "\"network.proxy.ssl_port\", 9", "\"network.proxy.socks\", \"127.0.0.1\"",
          "\"network.proxy.socks_port\", 9", "\"network.proxy.socks_remote_dns\", true", "\"network.proxy.no_proxies_on\", \"\"",
          "\"network.dns.disablePrefetch\", true", "\"network.captive-portal-service.enabled\", false",
          "\"network.connectivity-service.enabled\", false"})
      prefs << "user_pref(" << pref << ");\n";
  }
  AccessibilityTree tree(x->sessionBusAddress());
  ASSERT_TRUE(tree.enable());  // as with a screen reader; Firefox builds its tree only then
  ModelServer model(punctuating());
  auto app = startApp(config("[polish]\nenabled = true\nserver = \"" + model.address() + "\"\n"));
  ChildProcess browser = openWindow({"firefox-esr", "--no-remote", "--profile", dir.path() + "/profile",
                                     "file://" + dir.path() + "/page.html"},
                                    "Dictation page", {{"MOZ_DISABLE_NONLOCAL_CONNECTIONS", "1"}});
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
  ASSERT_TRUE(app->waitForLog("recording (handsFree)", 10, from)) << app->log();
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
