// The window list from the accessibility tree against GTK dialogs (zenity) on one private
// session bus: on a private X server, and as native Wayland clients of a headless sway, where
// the focused element is also found from the active frame alone.
#include <gtest/gtest.h>  // before the X11 headers, whose None it would take

#include "platform/linux/atspi/atspi_accessibility.h"
#include "platform/linux/atspi/atspi_window_list.h"
#include "tests/desktop/x11_test_support.h"
#include "tests/support/headless_sway.h"
#include "tests/support/x_server.h"

#include <cstdlib>

namespace orlin::testing {
namespace {

using platform::ListedWindow;

// The accessibility connection is one per process, so every desktop of this test shares a bus.
class AtspiWindowListTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    bus = new SessionBus(dir->path(), {});
    if (bus->ok()) setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete bus;
    delete dir;
  }
  void SetUp() override { ASSERT_TRUE(bus->ok()); }

  std::optional<ListedWindow> find(const std::string& title) {
    for (auto& w : windows.list())
      if (w.title == title) return w;
    return std::nullopt;
  }
  // Waits until the window titled `title` is listed and active.
  std::optional<ListedWindow> waitForActive(const std::string& title) {
    std::optional<ListedWindow> found;
    const bool active = eventually([&] {
      found = find(title);
      return found && found->active;
    }, 30);
    return active ? found : std::nullopt;
  }

  static TempDir* dir;
  static SessionBus* bus;
  platform::AtspiWindowList windows;
};
TempDir* AtspiWindowListTest::dir = nullptr;
SessionBus* AtspiWindowListTest::bus = nullptr;

TEST_F(AtspiWindowListTest, ListsTheFramesOfX11ApplicationsWithTheActiveOneFirst) {
  XServer x;
  ASSERT_TRUE(x.ok()) << x.error();
  ChildProcess::Options o;
  o.env = x.env();
  o.env["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
  o.env["GDK_BACKEND"] = "x11";
  o.quiet = true;
  ChildProcess first({"zenity", "--entry", "--title=Window list one"}, o);
  auto one = waitForActive("Window list one");
  ASSERT_TRUE(one) << "the first dialog was not listed as active";
  EXPECT_EQ(one->pid, first.pid());
  EXPECT_EQ(one->appId, "zenity");
  EXPECT_NE(one->id, 0u);
  EXPECT_GT(one->width, 0);
  EXPECT_GT(one->height, 0);

  ChildProcess second({"zenity", "--entry", "--title=Window list two"}, o);
  auto two = waitForActive("Window list two");
  ASSERT_TRUE(two) << "the second dialog was not listed as active";
  EXPECT_EQ(two->pid, second.pid());
  const auto list = windows.list();
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list.front().title, "Window list two");
  auto stillOne = find("Window list one");
  ASSERT_TRUE(stillOne);
  EXPECT_FALSE(stillOne->active);
  EXPECT_EQ(stillOne->id, one->id);

  second.stop();
  EXPECT_TRUE(eventually([&] { return !find("Window list two"); }, 20));
}

// A desktop that knows which window is in front but not its process, as Wayland compositors.
class ProcesslessFront final : public platform::WindowSystem {
 public:
  std::optional<platform::FrontApplication> frontmostApplication() override {
    platform::FrontApplication front;
    front.bundleId = "zenity";
    return front;
  }
  std::vector<platform::RunningApplication> runningApplications() override { return {}; }
  std::vector<platform::WindowInfo> windows() override { return {}; }
  bool screenCaptureAllowed() override { return false; }
  Result<platform::Picture> capture(uint64_t, int, int) override { return PlatformError{"test", 1, "none"}; }
};

TEST_F(AtspiWindowListTest, ListsNativeWaylandApplicationsAndFindsTheirFocusedElement) {
  HeadlessSway sway;
  ASSERT_TRUE(sway.ok()) << sway.error();
  ChildProcess::Options o = sway.clientOptions();
  o.env["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
  o.env["GDK_BACKEND"] = "wayland";
  o.quiet = true;
  ChildProcess dialog({"zenity", "--entry", "--title=Native window"}, o);
  // A headless seat has no keyboard, and a toolkit activates its window and focuses its widgets
  // only with one: a virtual keyboard stays on the seat while this test runs.
  ChildProcess keyboard({"wtype", "-s", "120000", ""}, o);
  ASSERT_TRUE(sway.waitForWindow("Native window", 30));

  auto native = waitForActive("Native window");
  ASSERT_TRUE(native) << "the native dialog was not listed as active";
  EXPECT_EQ(native->pid, dialog.pid());
  EXPECT_EQ(native->appId, "zenity");
  EXPECT_GT(native->width, 0);

  ProcesslessFront front;
  platform::AtspiAccessibility accessibility(&front);
  platform::ElementRef focused;
  ASSERT_TRUE(eventually([&] {
    auto v = accessibility.attribute(accessibility.systemWide(), "AXFocusedUIElement");
    if (!v) return false;
    focused = std::get<platform::ElementRef>(*v);
    return focused != nullptr;
  }, 20));
  auto role = accessibility.attribute(focused, "AXRole");
  ASSERT_TRUE(role);
  EXPECT_EQ(std::get<std::string>(*role), "AXTextField");
}

}  // namespace
}  // namespace orlin::testing
