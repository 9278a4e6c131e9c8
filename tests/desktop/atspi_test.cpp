// Accessibility over AT-SPI against GTK dialogs (zenity) on a private X server and session bus.
#include <gtest/gtest.h>

#include "desktop/ax.h"
#include "desktop/context.h"
#include "desktop/focus.h"
#include "platform/linux/atspi/atspi_accessibility.h"
#include "platform/linux/x11/x11_keys.h"
#include "platform/linux/x11/x11_windows.h"
#include "tests/desktop/x11_test_support.h"
#include "tests/support/x_server.h"

namespace orlin::testing {
namespace {

namespace KeyFlags = platform::KeyFlags;

// Types into real zenity dialogs with synthetic keys and checks what Context, Focus and AX report
// about the focused element. One X server with its own session bus serves the whole suite, while
// the connections and the objects built on them are made anew for each test. A test calls start()
// first, which returns once the dialog is active and has a focused accessible; keys sent earlier
// could miss it.
class AtspiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    XServer::Options options;
    options.sessionBus = true;
    server = new XServer(options);
    // The objects under test connect from this process, so its environment must point at the
    // private server before the first fixture is constructed.
    if (server->ok()) server->exportToThisProcess();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(server->ok()) << server->error(); }

  ChildProcess start(const std::vector<std::string>& argv, const std::string& title) {
    ChildProcess::Options o;
    o.env = server->env();
    // Started with a pipe, so the dialog's output does not mix with that of the tests.
    o.pipeStdout = true;
    ChildProcess child(argv, o);
    EXPECT_TRUE(waitForActiveTitle(windows, title)) << "the dialog did not come up";
    // The dialog registers with the accessibility bus a moment after it shows.
    EXPECT_TRUE(eventually([&] { return ax.focusedElement() != nullptr; }, 20)) << "no focused accessible";
    return child;
  }
  void type(const std::string& letters) {
    for (char c : letters) {
      if (c == ' ') keys.post(49, 0);
      else keys.post(Focus::letters().at(std::string(1, c)), 0);
    }
  }

  static XServer* server;
  platform::X11WindowSystem windows;
  platform::AtspiAccessibility accessibility{&windows};
  platform::X11KeyPoster keys;
  AX ax{&accessibility};
  Context context{ax, &windows, [] { return true; }};
  // Built from the members above it, so it has to stay declared after them.
  Focus focus{ax, &windows, &keys, [] { return true; }};
};
XServer* AtspiTest::server = nullptr;

TEST_F(AtspiTest, ContextOfAnEntryFollowsTypingAndSelection) {
  ChildProcess entry = start({"zenity", "--entry", "--title=Notes", "--text=Type"}, "Notes");
  type("hello world");
  // Keys arrive asynchronously; capturing without this wait could catch half the text.
  ASSERT_TRUE(eventually([&] { return ax.textBeforeCaret() == std::optional<std::string>("hello world"); }));
  Json c = context.capture(true);
  EXPECT_EQ(c["appName"], "Zenity");
  EXPECT_EQ(c["windowTitle"], "Notes");
  EXPECT_EQ(c["pid"], entry.pid());
  EXPECT_EQ(c["secureField"], false);
  EXPECT_EQ(c["textBefore"], "hello world");
  EXPECT_FALSE(c.contains("selection"));
  EXPECT_FALSE(c.contains("url"));

  for (int i = 0; i < 5; ++i) keys.post(123, KeyFlags::shift);  // select "world" backwards
  ASSERT_TRUE(eventually([&] { return ax.selectedText() == std::optional<std::string>("world"); }));
  c = context.capture(true);
  EXPECT_EQ(c["selection"], "world");
  // Selecting backwards leaves the caret before "world", so the text before it ends with the
  // space.
  EXPECT_EQ(c["textBefore"], "hello ");

  Json info = focus.info();
  EXPECT_EQ(info["role"], "AXTextField");
  EXPECT_EQ(info["subrole"], "");
  EXPECT_EQ(info["editable"], true);
  EXPECT_EQ(info["valueLength"], 11);
  EXPECT_EQ(info["secure"], false);
  keys.post(53, 0);  // Escape closes the dialog
}

TEST_F(AtspiTest, PasswordFieldsAreSecureAndTheirTextNeverLeaves) {
  ChildProcess dialog = start({"zenity", "--password", "--title=Login"}, "Login");
  type("secret");
  ASSERT_TRUE(eventually([&] { return ax.isSecureField(); }));
  Json c = context.capture(true);
  EXPECT_EQ(c["secureField"], true);
  Json info = focus.info();
  EXPECT_EQ(info["secure"], true);
  EXPECT_EQ(info["subrole"], "AXSecureTextField");
  // The whole output is searched, so the typed text may not turn up under any key.
  EXPECT_EQ(c.dump().find("secret"), std::string::npos);
  EXPECT_EQ(info.dump().find("secret"), std::string::npos);
  keys.post(53, 0);
}

TEST_F(AtspiTest, PressFindsADialogButtonByItsLabel) {
  ChildProcess dialog = start({"zenity", "--question", "--title=Confirm", "--text=Proceed?"}, "Confirm");
  EXPECT_EQ(focus.press("^nothing here$"), (Json{{"ok", false}, {"error", "not-found"}}));
  // The pattern matches regardless of case, and the result gives the label as the button shows it.
  const Json pressed = focus.press("^yes$");
  EXPECT_EQ(pressed, (Json{{"ok", true}, {"label", "Yes"}}));
  EXPECT_EQ(dialog.wait(10), 0);  // "Yes" ends zenity with status 0
}

TEST_F(AtspiTest, TheSameElementIsRecognisedAcrossQueries) {
  ChildProcess entry = start({"zenity", "--entry", "--title=Same"}, "Same");
  auto first = ax.focusedElement();
  auto second = ax.focusedElement();
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(accessibility.same(first, second));
  auto parent = ax.element(first, "AXParent");
  ASSERT_TRUE(parent);
  // Without this check a comparison that said yes to everything would pass.
  EXPECT_FALSE(accessibility.same(first, parent));
  keys.post(53, 0);
}

}  // namespace
}  // namespace orlin::testing
