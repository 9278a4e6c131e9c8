// Accessibility queries and context capture against a fake accessibility tree.
#include "desktop/ax.h"
#include "desktop/context.h"
#include "tests/desktop/desktop_fakes.h"

#include <gtest/gtest.h>

namespace orlin::testing {
namespace {

// Checks what AX reads from a focused element and what Context::capture builds from it, with fakes
// in place of the accessibility tree and the window system. A test plants a focused element, often
// after frontApp(), and compares the returned text, address or JSON. The member order matters: ax
// takes the address of accessibility, and context is built from ax and windows, so the fakes have
// to be declared first. The fakes keep their state between calls, so one test can change the tree
// and ask again.
struct ContextTest : ::testing::Test {
  FakeAccessibility accessibility;
  FakeWindowSystem windows;
  AX ax{&accessibility};
  bool trusted = true;
  // The callback reads `trusted` when it is called, not when the fixture is built, so a test can
  // still withdraw trust before its capture.
  Context context{ax, &windows, [this] { return trusted; }};

  // The two titles differ on purpose: "notes.txt" comes from the accessible window, the longer one
  // from the window system, so a result shows which source was used. The key in `applications` has
  // to equal app.pid (42), or the accessible window is not found.
  void frontApp() {
    platform::FrontApplication app;
    app.pid = 42;
    app.bundleId = "org.gnome.TextEditor";
    app.name = "Text Editor";
    app.windowTitle = "notes.txt (window manager)";
    windows.front = app;
    auto application = makeElement();
    application->focusedWindow = makeElement({{"AXTitle", "notes.txt"}});
    accessibility.applications[42] = application;
  }
};

std::string thousandChars() {
  // The alphabet repeats every 26 characters, and 100 and 400 leave different remainders (22 and
  // 10), so a window of text cut at the wrong offset does not compare equal by chance.
  std::string s;
  for (int i = 0; i < 1000; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

TEST_F(ContextTest, TextBeforeCaretKeepsTheLast600UnitsBeforeTheCaret) {
  const std::string value = thousandChars();
  accessibility.focused = makeElement({{"AXValue", value}});
  EXPECT_EQ(ax.textBeforeCaret(), value.substr(400, 600));  // no range: the end
  accessibility.focused->range = platform::TextRange{1000, 0};
  EXPECT_EQ(ax.textBeforeCaret(), value.substr(400, 600));
  // The window ends at the caret, not at the end of the value: 700 - 600 = 100, so units 100 to
  // 699 are expected.
  accessibility.focused->range = platform::TextRange{700, 0};
  EXPECT_EQ(ax.textBeforeCaret(), value.substr(100, 600));
  // A caret at 0 gives an empty string, which differs from the missing result of an element
  // without a value.
  accessibility.focused->range = platform::TextRange{0, 0};
  EXPECT_EQ(ax.textBeforeCaret(), "");
  accessibility.focused->range = platform::TextRange{5000, 0};  // clamped to the end
  EXPECT_EQ(ax.textBeforeCaret(), value.substr(400, 600));
}

TEST_F(ContextTest, TextBeforeCaretCountsUtf16Units) {
  // "é" is one unit, the emoji two.
  accessibility.focused = makeElement({{"AXValue", "ab\xC3\xA9\xF0\x9F\x98\x80xy"}});
  // The units are a=0, b=1, é=2, the emoji=3 and 4, x=5. A caret at 5 with a limit of 3 covers
  // units 2 to 4, which are six bytes of UTF-8; counting bytes would cut through a character.
  accessibility.focused->range = platform::TextRange{5, 0};
  EXPECT_EQ(ax.textBeforeCaret(3), "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST_F(ContextTest, NoValueGivesNoTextBefore) {
  accessibility.focused = makeElement({{"AXRole", "AXButton"}});
  EXPECT_FALSE(ax.textBeforeCaret());
  accessibility.focused.reset();
  EXPECT_FALSE(ax.textBeforeCaret());
}

// Keeps the tops of the trees alive (elements hold their parents weakly).
std::vector<FakeElementRef> roots;

// A chain of `levels` ancestors above the focused element, the top one a web area.
FakeElementRef webAreaAbove(int levels) {
  // The web area is the only element with an address, so a walk finds one only if it gets all the
  // way up. With `levels` 0 the web area is itself the focused element.
  auto top = makeElement({{"AXRole", "AXWebArea"}, {"AXURL", "https://example.org/page"}});
  roots.push_back(top);
  auto current = top;
  for (int i = 0; i < levels; ++i) current = addChild(current, {{"AXRole", "AXGroup"}});
  return current;
}

TEST_F(ContextTest, TheUrlWalkLooksAt40Elements) {
  accessibility.focused = webAreaAbove(0);
  EXPECT_EQ(ax.browserURL(), "https://example.org/page");
  // The focused element counts as the first of the 40: with 39 groups the web area is the 40th and
  // still found, with 40 groups it is the 41st and missed.
  accessibility.focused = webAreaAbove(39);
  EXPECT_EQ(ax.browserURL(), "https://example.org/page");
  accessibility.focused = webAreaAbove(40);
  EXPECT_FALSE(ax.browserURL());
}

TEST_F(ContextTest, AWebAreaWithoutAddressLetsTheWalkGoOn) {
  // `outer` stays in scope for the whole test, which keeps the parent link from `inner` valid
  // without an entry in `roots`.
  auto outer = makeElement({{"AXRole", "AXWebArea"}, {"AXURL", "https://outer.example/"}});
  auto inner = addChild(outer, {{"AXRole", "AXWebArea"}});
  accessibility.focused = addChild(inner, {{"AXRole", "AXTextField"}});
  EXPECT_EQ(ax.browserURL(), "https://outer.example/");
}

TEST_F(ContextTest, CaptureWithTextHasEveryKey) {
  frontApp();
  accessibility.focused = makeElement({{"AXValue", "Hello world"}, {"AXSelectedText", "world"}});
  // The selection starts at 6 and is 5 long, so the text before it is "Hello " and leaves out the
  // selected "world".
  accessibility.focused->range = platform::TextRange{6, 5};
  const Json c = context.capture(true);
  // Comparing the whole object also fails on an unexpected extra key, such as a "url" when there
  // is no web area.
  EXPECT_EQ(c, (Json{{"appName", "Text Editor"},
                     {"bundleId", "org.gnome.TextEditor"},
                     {"pid", 42},
                     {"windowTitle", "notes.txt"},
                     {"secureField", false},
                     {"textBefore", "Hello "},
                     {"selection", "world"}}));
  EXPECT_EQ(accessibility.timeouts.front(), 0.25);
}

TEST_F(ContextTest, CaptureWithoutTextLeavesTextOut) {
  frontApp();
  accessibility.focused = makeElement({{"AXValue", "Hello"}, {"AXSelectedText", "He"}});
  const Json c = context.capture(false);
  EXPECT_FALSE(c.contains("textBefore"));
  EXPECT_FALSE(c.contains("selection"));
  EXPECT_EQ(c["secureField"], false);
}

TEST_F(ContextTest, CaretAtTheStartGivesAnEmptyTextBeforeAndNoEmptySelection) {
  frontApp();
  accessibility.focused = makeElement({{"AXValue", "Hello"}, {"AXSelectedText", ""}});
  accessibility.focused->range = platform::TextRange{0, 0};
  const Json c = context.capture(true);
  // An empty textBefore is kept, since it says that the caret is at the start, while an empty
  // selection is dropped like a missing one.
  EXPECT_EQ(c["textBefore"], "");
  EXPECT_FALSE(c.contains("selection"));
}

TEST_F(ContextTest, PasswordFieldsAreSecure) {
  // The role is that of an ordinary text field; the subrole alone marks it as secure. The flag is
  // reported even though text was not asked for.
  accessibility.focused = makeElement({{"AXRole", "AXTextField"}, {"AXSubrole", "AXSecureTextField"}});
  EXPECT_EQ(context.capture(false)["secureField"], true);
}

TEST_F(ContextTest, NoFrontApplicationStillReportsSecureField) {
  const Json c = context.capture(true);
  EXPECT_EQ(c, (Json{{"secureField", false}}));
}

TEST_F(ContextTest, WithoutTrustOnlyTheApplicationIsReported) {
  frontApp();
  trusted = false;
  accessibility.focused = makeElement({{"AXValue", "secret"}});
  const Json c = context.capture(true);
  // Both text and secureField are absent, so a reader cannot take a missing flag for "not secure".
  // The title is still the accessible window's, not the window manager's.
  EXPECT_EQ(c, (Json{{"appName", "Text Editor"}, {"bundleId", "org.gnome.TextEditor"}, {"pid", 42}, {"windowTitle", "notes.txt"}}));
}

TEST_F(ContextTest, TheWindowManagersTitleStandsInForAnInaccessibleWindow) {
  frontApp();
  // With no accessible application under pid 42 the title has to come from the window system. Once
  // that is empty too, the key is left out rather than sent as "".
  accessibility.applications.clear();
  EXPECT_EQ(context.capture(false)["windowTitle"], "notes.txt (window manager)");
  windows.front->windowTitle = "";
  EXPECT_FALSE(context.capture(false).contains("windowTitle"));
}

TEST_F(ContextTest, CaptureUrlComesFromTheWalk) {
  frontApp();
  // Twelve groups and the web area make 13 elements, well within the walk's 40.
  accessibility.focused = webAreaAbove(12);
  EXPECT_EQ(context.capture(false)["url"], "https://example.org/page");
}

}  // namespace
}  // namespace orlin::testing
