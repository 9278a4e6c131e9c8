// Shared pieces of the end-to-end tests on the real desktops (GNOME, KDE Plasma): the built
// helper started as the desktop's user in its session, a dictation target whose text is read back
// through the accessibility tree, and the screenshots a desktop may leave behind.
#pragma once

#include "tests/orlin/firefox_on_a_text_area.h"
#include "tests/support/accessibility_tree.h"
#include "tests/support/desktop_user_session.h"
#include "tests/support/helper_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace orlin::testing {

inline const std::string kDictated = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x9C\x93";

// The helper as the desktop's user, as the desktop app starts it there, without an audio server.
// The helper gives the compositor half a second to answer at start and otherwise takes the session
// for X11; a software-rendering compositor on a machine busy with builds sometimes answers later
// (up to 1.6 s measured), so a start that did not see the Wayland session is made again.
inline std::unique_ptr<HelperProcess> startHelperIn(const DesktopUserSession& session) {
  ChildProcess::Options o;
  o.pipeStdin = o.pipeStdout = o.pipeStderr = true;
  o.env["PULSE_SERVER"] = "unix:" + session.runtimeDir() + "/no-pulse";
  std::unique_ptr<HelperProcess> helper;
  for (int attempt = 0; attempt < 3; ++attempt) {
    helper = std::make_unique<HelperProcess>(session.asUser({ORLIN_HELPER_BINARY}, o));
    if (!helper->waitForEvent("ready", 60)) {
      ADD_FAILURE() << "no ready: " << helper->stderrText();
      break;
    }
    if (helper->stderrText().find("Wayland session:") != std::string::npos) break;
    helper->closeInput();
    helper->wait(10);
  }
  return helper;
}

inline void stopHelper(std::unique_ptr<HelperProcess>& helper) {
  if (!helper) return;
  helper->closeInput();
  helper->wait(10);
  helper.reset();
}

// A suite on one real desktop (HeadlessGnome, HeadlessKde) with its accessibility tree and one
// helper in it, shared by the suite's tests (a desktop takes seconds to start).
template <class Desktop>
class RealDesktopSuite : public ::testing::Test {
 protected:
  static void startDesktopAndHelper() {
    desktop = new Desktop();
    if (!desktop->ok()) return;
    tree = new AccessibilityTree(desktop->busAddress());
    helper = startHelperIn(*desktop).release();
  }
  static void TearDownTestSuite() {
    std::unique_ptr<HelperProcess> h(helper);
    stopHelper(h);
    helper = nullptr;
    delete tree;
    tree = nullptr;
    delete desktop;
    desktop = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(desktop->ok()) << desktop->error();
    ASSERT_TRUE(tree->ok());
    ASSERT_TRUE(helper);
  }

  static inline Desktop* desktop = nullptr;
  static inline AccessibilityTree* tree = nullptr;
  static inline HelperProcess* helper = nullptr;
};

// Waits until "context" names `appName` as the front application.
inline bool waitForFront(HelperProcess& helper, const std::string& appName, double seconds = 30) {
  int rid = 0;
  return waitUntil(
      [&] {
        auto r = helper.request({{"cmd", "context"}}, "front" + std::to_string(++rid), 10);
        return r && (*r)["context"].value("appName", "") == appName;
      },
      seconds);
}

// The text of the first editable text field of application `app`, once it equals `expected`
// (else the last one read), within `seconds`.
inline std::string waitForFieldText(AccessibilityTree& tree, const std::string& app, const std::string& expected,
                                    double seconds = 20) {
  std::string last;
  waitUntil(
      [&] {
        auto field = tree.find(app, [](const AccessibilityTree::Node& n) { return n.editable; });
        if (field) last = tree.text(*field).value_or("");
        return last == expected;
      },
      seconds);
  return last;
}

// Three lines of a dialog, and a paragraph of a web page, for reading the screen.
inline constexpr const char* kThreeLines =
    "Quarterly planning review with the design team\nBring the budget figures and the hiring plan\n"
    "We meet on Thursday at ten in the north room";
inline constexpr const char* kParagraph =
    "The library opens at nine every morning and closes at six in the evening. Members may borrow "
    "up to twelve books at a time and keep them for three weeks.";

// The words of `expected` that `read` lacks (case and punctuation aside), "" when none.
inline std::string missingWords(const std::string& read, const std::string& expected) {
  auto words = [](const std::string& text) {
    std::vector<std::string> out;
    std::string w;
    for (char c : text + " ") {
      if (std::isalnum(static_cast<unsigned char>(c))) {
        w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      } else if (!w.empty()) {
        out.push_back(w);
        w.clear();
      }
    }
    return out;
  };
  const auto have = words(read);
  std::string missing;
  for (const auto& w : words(expected))
    if (std::find(have.begin(), have.end(), w) == have.end()) missing += (missing.empty() ? "" : " ") + w;
  return missing;
}

// Firefox on a page holding the paragraph, in front on `session`; what "screenText" read then
// ("" when it did not come up or nothing was read).
inline std::string readFirefoxPage(const DesktopUserSession& session, HelperProcess& helper,
                                   ChildProcess::Options options) {
  const std::string dir = session.home() + "/firefox-page";
  auto argv = firefoxOnAPage(dir, "Opening hours",
                             "<p style=\"font-size:20px;max-width:720px;margin:40px\">" + std::string(kParagraph) + "</p>");
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); it != std::filesystem::recursive_directory_iterator();
       it.increment(ec))
    (void)!chown(it->path().c_str(), DesktopUserSession::uid(), static_cast<gid_t>(-1));
  (void)!chown(dir.c_str(), DesktopUserSession::uid(), static_cast<gid_t>(-1));
  // As the desktop app does at its start: it turns the desktop's accessibility on, which Firefox
  // reads before it tells anything of its windows.
  helper.request({{"cmd", "requestAccessibility"}}, "a11y", 20);
  options.env["MOZ_DISABLE_NONLOCAL_CONNECTIONS"] = "1";
  options.quiet = true;
  ChildProcess firefox = session.asUser(argv, options);
  int rid = 0;
  const bool front = waitUntil(
      [&] {
        auto r = helper.request({{"cmd", "context"}}, "firefox" + std::to_string(++rid), 10);
        return r && (*r)["context"].value("windowTitle", "").find("Opening hours") != std::string::npos;
      },
      60);
  if (!front) return "";
  // The page is drawn a moment after the window comes up.
  std::string text;
  waitUntil(
      [&] {
        auto reply = helper.request({{"cmd", "screenText"}}, "page", 60);
        text = reply && (*reply)["text"].is_string() ? (*reply)["text"].get<std::string>() : "";
        return missingWords(text, kParagraph).empty();
      },
      30);
  firefox.stop();
  return text;
}

// Every picture file under `folder` (the home: Pictures, Screenshots, the home itself).
inline std::vector<std::string> picturesUnder(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(
           folder, std::filesystem::directory_options::skip_permission_denied, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto ext = it->path().extension().string();
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") found.push_back(it->path().string());
  }
  return found;
}

// Whether the helper's diagnostics include `text`.
inline bool logSays(HelperProcess& helper, const std::string& text, std::string& log) {
  log += helper.stderrText();
  return log.find(text) != std::string::npos;
}

}  // namespace orlin::testing
