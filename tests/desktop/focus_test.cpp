// Focus inspection, pressing by label and letter shortcuts against fakes.
#include "desktop/focus.h"
#include "tests/desktop/desktop_fakes.h"

#include <gtest/gtest.h>

namespace orlin::testing {
namespace {

// Drives Focus through fakes of the accessibility tree, the windows and the keyboard. SetUp makes
// pid 7 the front application and hangs `window` under it, so a press goes from the front
// application to its focused window and then through the elements each test adds. Tests change the
// fakes or `trusted` between calls to reach the refusals. Results are checked both in the returned
// JSON and in the press counts and posted keys.
struct FocusTest : ::testing::Test {
  FakeAccessibility accessibility;
  FakeWindowSystem windows;
  FakeKeyPoster keys;
  AX ax{&accessibility};
  bool trusted = true;
  // Holds pointers to the fakes, so it is declared after them and destroyed before them. Trust
  // comes through a callback, which lets a test flip `trusted` after construction.
  Focus focus{ax, &windows, &keys, [this] { return trusted; }};
  FakeElementRef window = makeElement({{"AXRole", "AXWindow"}});

  void SetUp() override {
    platform::FrontApplication app;
    app.pid = 7;
    app.bundleId = "org.example.App";
    app.name = "App";
    windows.front = app;
    auto application = makeElement();
    application->focusedWindow = window;
    // The key has to equal app.pid above, or the front application would have no element.
    accessibility.applications[7] = application;
  }
};

TEST_F(FocusTest, PatternsMatchTrimmedLabelsCaseInsensitively) {
  auto saveAs = addChild(window, {{"AXRole", "AXButton"}, {"AXTitle", "Save As\u2026"}});
  auto save = addChild(window, {{"AXRole", "AXButton"}, {"AXTitle", " Save "}});
  const Json r = focus.press("^save$");
  EXPECT_EQ(r, (Json{{"ok", true}, {"label", "Save"}}));
  EXPECT_EQ(save->presses, 1);
  EXPECT_EQ(saveAs->presses, 0);
  EXPECT_EQ(accessibility.timeouts.back(), 0.4);
}

TEST_F(FocusTest, LabelsAreTriedInOrderAndOnlyOnPressableRoles) {
  addChild(window, {{"AXRole", "AXStaticText"}, {"AXTitle", "OK"}});
  auto box = addChild(window, {{"AXRole", "AXCheckBox"}, {"AXTitle", "Remember"}, {"AXDescription", "OK box"}});
  // The static text would match first if roles were ignored. The check box's title "Remember" does
  // not match, so its description is tried next.
  const Json r = focus.press("ok");
  EXPECT_EQ(r["label"], "OK box");
  EXPECT_EQ(box->presses, 1);
}

TEST_F(FocusTest, TheActionsAnswerIsReported) {
  auto b = addChild(window, {{"AXRole", "AXRadioButton"}, {"AXHelp", "Choose"}});
  b->pressResult = false;
  EXPECT_EQ(focus.press("choose"), (Json{{"ok", false}, {"label", "Choose"}}));
}

TEST_F(FocusTest, ErrorWords) {
  // An unclosed group is not a valid regular expression.
  EXPECT_EQ(focus.press("("), (Json{{"ok", false}, {"error", "pattern"}}));
  EXPECT_EQ(focus.press("nothing"), (Json{{"ok", false}, {"error", "not-found"}}));
  accessibility.applications[7]->focusedWindow.reset();
  EXPECT_EQ(focus.press("x"), (Json{{"ok", false}, {"error", "no-window"}}));
  windows.front.reset();
  // Without a front application the answer is also "pattern", even though "x" is a valid
  // expression.
  EXPECT_EQ(focus.press("x"), (Json{{"ok", false}, {"error", "pattern"}}));
  trusted = false;
  // The front application is still missing here, so this shows that trust is checked before it.
  EXPECT_EQ(focus.press("x"), (Json{{"ok", false}, {"error", "accessibility"}}));
}

TEST_F(FocusTest, AMissingPatternMatchesOnlyALabelEmptyAfterTrimming) {
  addChild(window, {{"AXRole", "AXButton"}, {"AXTitle", "Cancel"}});
  auto blank = addChild(window, {{"AXRole", "AXButton"}, {"AXTitle", "  "}});
  // Cancel comes first and has no description or help text, yet it is passed over: an absent
  // attribute does not count as an empty label.
  EXPECT_EQ(focus.press("^$"), (Json{{"ok", true}, {"label", ""}}));
  EXPECT_EQ(blank->presses, 1);
}

FakeElementRef buttonAtDepth(const FakeElementRef& window, int depth) {
  auto current = window;
  // The window is depth 0 and the loop adds depth - 1 nested groups: for 30 that is 29 groups,
  // with the button at depth 30.
  for (int i = 1; i < depth; ++i) current = addChild(current, {{"AXRole", "AXGroup"}});
  return addChild(current, {{"AXRole", "AXButton"}, {"AXTitle", "Deep"}});
}

TEST_F(FocusTest, TheSearchReachesDepth30ButNot31) {
  auto deep = buttonAtDepth(window, 30);
  EXPECT_EQ(focus.press("deep")["ok"], true);
  EXPECT_EQ(deep->presses, 1);

  auto other = makeElement({{"AXRole", "AXWindow"}});
  // Swapping the window takes the button at depth 30 out of reach, so only the one at 31 could
  // match.
  accessibility.applications[7]->focusedWindow = other;
  buttonAtDepth(other, 31);
  EXPECT_EQ(focus.press("deep")["error"], "not-found");
}

TEST_F(FocusTest, TheSearchStopsAfter3000ElementsBreadthFirst) {
  // The window, then 2,998 plain children: the first child button is the 3,000th element.
  for (int i = 0; i < 2998; ++i) addChild(window, {{"AXRole", "AXGroup"}});
  // 1 window + 2,998 groups + this button = 3,000; the next button is number 3,001 and is not
  // visited.
  auto within = addChild(window, {{"AXRole", "AXButton"}, {"AXTitle", "Within"}});
  auto beyond = addChild(window, {{"AXRole", "AXButton"}, {"AXTitle", "Beyond"}});
  EXPECT_EQ(focus.press("within")["ok"], true);
  EXPECT_EQ(focus.press("beyond")["error"], "not-found");
  EXPECT_EQ(within->presses, 1);
  EXPECT_EQ(beyond->presses, 0);
}

TEST_F(FocusTest, ShortcutPostsLettersWithTheirModifiers) {
  EXPECT_TRUE(focus.shortcut("S", {"cmd", "shift", "hyper"}));
  ASSERT_EQ(keys.posts.size(), 1u);
  // Three modifier names set just two flag bits and the call still succeeds, so a name may add
  // nothing. The capital letter is accepted.
  EXPECT_EQ(keys.posts[0], (FakeKeyPoster::Post{1, 0x120000}));
  EXPECT_TRUE(focus.shortcut("a", {"ctrl", "opt"}));
  // Key code 0 is a real key here, so success has to be read from the return value and not from
  // the code.
  EXPECT_EQ(keys.posts[1], (FakeKeyPoster::Post{0, 0xC0000}));
  // A digit, a longer key name and an empty string are refused even while trusted.
  EXPECT_FALSE(focus.shortcut("1", {}));
  EXPECT_FALSE(focus.shortcut("space", {}));
  EXPECT_FALSE(focus.shortcut("", {}));
  trusted = false;
  EXPECT_FALSE(focus.shortcut("a", {}));
  // None of the refused calls posted anything.
  EXPECT_EQ(keys.posts.size(), 2u);
}

TEST_F(FocusTest, InfoDescribesThePasswordFieldWithoutItsText) {
  accessibility.focused = makeElement({{"AXRole", "AXTextField"},
                                       {"AXSubrole", "AXSecureTextField"},
                                       {"AXValue", "hunter2\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},
                                       {"AXTitle", "Password"},
                                       {"AXPlaceholderValue", "required"}});
  accessibility.focused->settable = true;
  const Json info = focus.info();
  // The value is 15 bytes long but counts as 8: seven ASCII characters, plus two four-byte UTF-8
  // sequences that count as one. The label joins title and placeholder.
  EXPECT_EQ(info, (Json{{"bundleId", "org.example.App"},
                        {"app", "App"},
                        {"role", "AXTextField"},
                        {"subrole", "AXSecureTextField"},
                        {"editable", true},
                        {"label", "Password \u00B7 required"},
                        {"valueLength", 8},
                        {"secure", true}}));
  // Searches the whole serialized answer, so the text would be caught in whichever field it
  // leaked.
  EXPECT_EQ(info.dump().find("hunter2"), std::string::npos);
}

TEST_F(FocusTest, InfoWithoutFocusOrTrust) {
  // With nothing focused the element's fields are left out rather than sent empty.
  EXPECT_EQ(focus.info(), (Json{{"bundleId", "org.example.App"}, {"app", "App"}}));
  trusted = false;
  // Without trust even the application's name is withheld.
  EXPECT_EQ(focus.info(), (Json{{"error", "accessibility"}}));
}

}  // namespace
}  // namespace orlin::testing
