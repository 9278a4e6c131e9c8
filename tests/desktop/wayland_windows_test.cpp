// The foreign-toplevel window list and screencopy pictures against a headless sway.
#include "platform/linux/wayland/wayland_screen_grabber.h"
#include "platform/linux/wayland/wayland_window_list.h"
#include "tests/desktop/wayland_test_support.h"

#include <gtest/gtest.h>

namespace orlin::testing {
namespace {

using platform::ListedWindow;

// Waits until the list satisfies `match`.
std::vector<ListedWindow> waitForList(platform::ForeignToplevelWindowList& list,
                                      const std::function<bool(const std::vector<ListedWindow>&)>& match) {
  std::vector<ListedWindow> windows;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    windows = list.list();
    if (match(windows)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // On a timeout this is the last list seen, which may not satisfy `match`, so callers assert on
  // the result again.
  return windows;
}

TEST(WaylandWindowsTest, ListsNativeWindowsActiveFirst) {
  HeadlessSway sway;
  ASSERT_TRUE(sway.ok()) << sway.error();
  auto connection = connectTo(sway);
  ASSERT_TRUE(connection);
  platform::ForeignToplevelWindowList list([connection] { return connection; });
  EXPECT_TRUE(list.list().empty());

  ChildProcess first({"foot", "--app-id=orlin.first", "--title=First window"}, sway.clientOptions());
  // The first window must be up before the second starts; otherwise either could end up with the
  // focus and the expected order would be left to chance.
  ASSERT_TRUE(sway.waitForWindow("orlin.first", 20));
  ChildProcess second({"foot", "--app-id=orlin.second", "--title=Second window"}, sway.clientOptions());
  // Waiting for the count alone would not do: the second window may be listed before its app id
  // and active state are.
  auto windows = waitForList(list, [](auto& w) { return w.size() == 2 && w[0].appId == "orlin.second" && w[0].active; });
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].title, "Second window");
  EXPECT_EQ(windows[1].appId, "orlin.first");
  EXPECT_FALSE(windows[1].active);
  EXPECT_NE(windows[0].id, windows[1].id);
  EXPECT_EQ(windows[0].pid, 0);  // the protocol does not tell

  // Focusing the older window shows that the order follows activation and not the order of
  // opening.
  sway.swaymsg({"[app_id=orlin.first]", "focus"});
  windows = waitForList(list, [](auto& w) { return !w.empty() && w[0].appId == "orlin.first" && w[0].active; });
  ASSERT_FALSE(windows.empty());
  EXPECT_EQ(windows[0].appId, "orlin.first");

  second.stop();
  windows = waitForList(list, [](auto& w) { return w.size() == 1; });
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].title, "First window");
}

TEST(WaylandWindowsTest, PicturesOfTheOutputAndOfARegion) {
  HeadlessSway sway;
  ASSERT_TRUE(sway.ok()) << sway.error();
  auto connection = connectTo(sway);
  ASSERT_TRUE(connection);
  platform::ScreencopyGrabber grabber([connection] { return connection; });
  ASSERT_TRUE(grabber.available());
  auto bounds = grabber.bounds();
  ASSERT_TRUE(bounds);
  EXPECT_EQ(bounds->width, 1280);
  EXPECT_EQ(bounds->height, 800);

  auto whole = grabber.grab(std::nullopt);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->width, 1280);
  EXPECT_EQ(whole->height, 800);
  // Four bytes a pixel with no padding between rows: 1280 * 800 * 4 = 4096000.
  ASSERT_EQ(whole->pixels.size(), 1280u * 800 * 4);

  auto part = grabber.grab(platform::ScreenRegion{100, 50, 300, 200});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->width, 300);
  EXPECT_EQ(part->height, 200);
  // The region is the same pixels as that part of the whole picture.
  ChildProcess term({"foot", "--title=colours"}, sway.clientOptions());
  ASSERT_TRUE(sway.waitForWindow("colours", 20));
  auto pixel = [](const platform::Picture& p, int x, int y) {
    // Rows are packed, so (100, 50) in the 1280 wide picture starts at (50 * 1280 + 100) * 4 =
    // 256400.
    const size_t at = (static_cast<size_t>(y) * p.width + x) * 4;
    return std::vector<uint8_t>(p.pixels.begin() + at, p.pixels.begin() + at + 4);
  };
  // The terminal draws itself at its own pace: pictures are taken until two agree.
  auto agree = [&] {
    // The two grabs happen one after the other, so a redraw between them can make the pixels
    // differ though both pictures are right.
    whole = grabber.grab(std::nullopt);
    part = grabber.grab(platform::ScreenRegion{100, 50, 300, 200});
    if (!whole || !part) return false;
    // The region's first and last pixels and one inside: (299, 199) in the part is (399, 249) in
    // the whole. A wrong origin or row length would show up as differing pixels wherever the
    // content varies.
    for (auto [x, y] : {std::pair{0, 0}, {299, 199}, {150, 7}})
      if (pixel(part.value(), x, y) != pixel(whole.value(), x + 100, y + 50)) return false;
    return true;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Tried once before the loop, and `whole` and `part` are captured by reference, so after success
  // they hold the pair that agreed.
  bool agreed = agree();
  while (!agreed && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    agreed = agree();
  }
  ASSERT_TRUE(agreed);
  // The fourth byte of a pixel is expected to be zero, not an opaque alpha of 255.
  EXPECT_EQ(pixel(whole.value(), 5, 5)[3], 0);
  EXPECT_FALSE(grabber.grab(platform::ScreenRegion{5000, 5000, 10, 10}));  // off every output
}

}  // namespace
}  // namespace orlin::testing
