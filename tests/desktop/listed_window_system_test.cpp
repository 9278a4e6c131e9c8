// The backend choice per session, and the window system made of a window list and a screen
// grabber (front application, running applications, windows without places, pictures).
#include "platform/linux/desktop_backends.h"
#include "platform/linux/listed_window_system.h"

#include <gtest/gtest.h>

#include <array>

namespace orlin::platform {
namespace {

TEST(DesktopBackendsTest, ChoosesPerFamilyFromTheSession) {
  struct Case {
    const char* name;
    SessionFacts facts;
    BackendChoice expected;
  };
  const Case cases[] = {
      {"neither display or X11", {}, {}},
      // Data control wherever the compositor offers it: text set through XWayland does not
      // always reach native windows (KWin).
      {"sway with XWayland",
       {.waylandSession = true, .xServer = true, .virtualKeyboard = true, .dataControl = true, .foreignToplevel = true, .screencopy = true},
       {KeyBackend::virtualKeyboard, ClipboardBackend::dataControl, WindowBackend::foreignToplevel, CaptureBackend::screencopy}},
      {"KDE with data control, portals and AT-SPI",
       {.waylandSession = true, .xServer = true, .dataControl = true, .portalKeys = true, .atspiWindowList = true, .portalScreenshots = true},
       {KeyBackend::portal, ClipboardBackend::dataControl, WindowBackend::atspi, CaptureBackend::portal}},
      {"sway without XWayland",
       {.waylandSession = true, .virtualKeyboard = true, .dataControl = true, .foreignToplevel = true, .screencopy = true},
       {KeyBackend::virtualKeyboard, ClipboardBackend::dataControl, WindowBackend::foreignToplevel, CaptureBackend::screencopy}},
      {"GNOME with portals and AT-SPI (no data control)",
       {.waylandSession = true, .xServer = true, .portalKeys = true, .atspiWindowList = true, .portalScreenshots = true},
       {KeyBackend::portal, ClipboardBackend::x11, WindowBackend::atspi, CaptureBackend::portal}},
      {"GNOME without the portal classes",
       {.waylandSession = true, .xServer = true},
       {KeyBackend::x11, ClipboardBackend::x11, WindowBackend::x11, CaptureBackend::x11}},
      {"a window list without any picture path",
       {.waylandSession = true, .foreignToplevel = true},
       {KeyBackend::x11, ClipboardBackend::x11, WindowBackend::foreignToplevel, CaptureBackend::none}},
      // Shortcuts follow the session the environment names: no client may read a Wayland
      // keyboard, even where no compositor answered.
      {"KDE with the shortcuts portal",
       {.waylandNamed = true, .portalShortcuts = true, .waylandSession = true, .xServer = true, .portalKeys = true,
        .atspiWindowList = true, .portalScreenshots = true},
       {KeyBackend::portal, ClipboardBackend::x11, WindowBackend::atspi, CaptureBackend::portal, ShortcutBackend::portal}},
      {"sway: key bindings through the trigger socket",
       {.waylandNamed = true, .waylandSession = true, .virtualKeyboard = true, .dataControl = true, .foreignToplevel = true, .screencopy = true},
       {KeyBackend::virtualKeyboard, ClipboardBackend::dataControl, WindowBackend::foreignToplevel, CaptureBackend::screencopy,
        ShortcutBackend::triggerSocket}},
      {"Wayland named, compositor silent",
       {.waylandNamed = true},
       {KeyBackend::x11, ClipboardBackend::x11, WindowBackend::x11, CaptureBackend::x11, ShortcutBackend::triggerSocket}},
  };
  for (const auto& c : cases) EXPECT_EQ(chooseBackends(c.facts), c.expected) << c.name << ": " << describe(chooseBackends(c.facts));
  EXPECT_NE(describe(chooseBackends({.waylandNamed = true})).find(" shortcuts=trigger-socket"), std::string::npos);
}

struct FakeList : WindowListSource {
  std::vector<ListedWindow> windows;
  std::vector<ListedWindow> list() override { return windows; }
};

struct FakeGrabber : ScreenGrabber {
  bool ok = true;
  std::vector<std::optional<ScreenRegion>> asked;
  bool available() override { return ok; }
  Result<Picture> grab(std::optional<ScreenRegion> region) override {
    asked.push_back(region);
    Picture p{2, 1, {10, 20, 30, 0, 50, 60, 70, 0}};
    return p;
  }
};

TEST(ListedWindowSystemTest, FrontAppRunningAppsAndWindowPlaces) {
  FakeList list;
  FakeGrabber grabber;
  ListedWindowSystem system(&list, &grabber, [] { return ScreenRegion{0, 0, 1280, 720}; });
  EXPECT_FALSE(system.frontmostApplication());  // nothing active

  list.windows = {{.id = 7, .appId = "org.example.Editor", .title = "notes.txt", .active = true},
                  {.id = 8, .appId = "org.example.Editor", .title = "other.txt"},
                  {.id = 9, .pid = 42, .appId = "foot", .title = "term", .x = 10, .y = 20, .width = 300, .height = 200, .placeKnown = true}};
  auto front = system.frontmostApplication();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->bundleId, "org.example.Editor");
  EXPECT_EQ(front->name, "org.example.Editor");  // no desktop entry installed
  EXPECT_EQ(front->windowTitle, "notes.txt");
  EXPECT_EQ(front->pid, 0);

  auto apps = system.runningApplications();
  ASSERT_EQ(apps.size(), 2u);  // one per app id where the process is unknown
  EXPECT_EQ(apps[1].pid, 42);

  auto windows = system.windows();
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows[0].width, 1280);  // the active window without a place fills the screen
  EXPECT_TRUE(windows[0].placeKnown);
  EXPECT_EQ(windows[1].width, 0);     // others without a place are passed over
  EXPECT_FALSE(windows[1].placeKnown);
  EXPECT_EQ(windows[2].x, 10);
  EXPECT_TRUE(windows[2].placeKnown);

  // Pictures: the whole screen at twice its size for a window without a place, its rectangle
  // scaled otherwise.
  auto whole = system.capture(7, 4, 2);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->width, 4);
  EXPECT_EQ(whole->pixels.size(), 32u);
  ASSERT_TRUE(system.capture(9, 2, 1));
  ASSERT_EQ(grabber.asked.size(), 2u);
  EXPECT_FALSE(grabber.asked[0]);
  ASSERT_TRUE(grabber.asked[1]);
  EXPECT_EQ(grabber.asked[1]->width, 300);
  EXPECT_FALSE(system.capture(1234, 10, 10));  // not listed

  EXPECT_TRUE(system.screenCaptureAllowed());
  grabber.ok = false;
  EXPECT_FALSE(system.screenCaptureAllowed());
  ListedWindowSystem blind(&list, nullptr);
  EXPECT_FALSE(blind.screenCaptureAllowed());
  blind.windows();
  EXPECT_FALSE(blind.capture(7, 10, 10));
}

// AT-SPI on Wayland: every window at (0, 0) with its true size, and no screen size known (the
// Screenshot portal): the place is unknown, not (0, 0), and pictures are of the whole screen.
TEST(ListedWindowSystemTest, AWindowWhosePlaceIsNotToldHasNoPlace) {
  FakeList list;
  FakeGrabber grabber;
  ListedWindowSystem system(&list, &grabber);
  list.windows = {{.id = 7, .pid = 42, .appId = "zenity", .title = "Question", .active = true, .width = 400, .height = 160}};
  auto windows = system.windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_FALSE(windows[0].placeKnown);
  EXPECT_EQ(windows[0].width, 400);
  auto picture = system.capture(7, 800, 320);
  ASSERT_TRUE(picture);
  ASSERT_EQ(grabber.asked.size(), 1u);
  EXPECT_FALSE(grabber.asked[0]);
  EXPECT_EQ(picture->width, 4);  // the screen as the grabber gave it, at twice its size
  // Twice the screen, the longer side at most 2400 pixels, never smaller than taken.
  Picture screen;
  for (const auto& [w, h, expectW, expectH] : std::vector<std::array<int, 4>>{
           {1280, 720, 2400, 1350}, {1000, 600, 2000, 1200}, {3840, 2160, 3840, 2160}}) {
    screen.width = w;
    screen.height = h;
    screen.pixels.assign(static_cast<size_t>(w) * h * 4, 200);
    const Picture out = ListedWindowSystem::screenScaled(screen);
    EXPECT_EQ(out.width, expectW) << w;
    EXPECT_EQ(out.height, expectH) << w;
  }
}

TEST(ListedWindowSystemTest, ScalingKeepsColoursAndSizes) {
  Picture in{2, 2, {0, 0, 0, 0, 200, 200, 200, 0, 0, 0, 0, 0, 200, 200, 200, 0}};
  Picture same = ListedWindowSystem::scaled(in, 2, 2);
  EXPECT_EQ(same.pixels, in.pixels);
  Picture big = ListedWindowSystem::scaled(in, 4, 4);
  ASSERT_EQ(big.pixels.size(), 64u);
  EXPECT_EQ(big.pixels[0], 0);
  EXPECT_EQ(big.pixels[3 * 4], 200);
  EXPECT_TRUE(ListedWindowSystem::scaled(in, 0, 3).pixels.empty());
}

}  // namespace
}  // namespace orlin::platform
