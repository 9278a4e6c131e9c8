// Keystrokes over the virtual keyboard protocol reach a native terminal on a headless sway:
// plain and shifted letters, Return, and the Command flag as Control.
#include "platform/linux/wayland/wayland_keys.h"
#include "tests/desktop/wayland_test_support.h"

#include <gtest/gtest.h>

namespace orlin::testing {
namespace {

using platform::KeyFlags::command;
using platform::KeyFlags::shift;

TEST(WaylandKeysTest, KeysReachTheFocusedNativeWindow) {
  HeadlessSway sway;
  ASSERT_TRUE(sway.ok()) << sway.error();
  TempDir dir;
  // The shell writes its file only after a whole line has been read, so the Return at the end of
  // the sequence is what makes a result appear.
  ChildProcess term = lineReader(sway, dir.path(), "orlin-keys-term");
  // Keys go to whichever window has focus, so none may be posted before the terminal is up.
  ASSERT_TRUE(sway.waitForWindow("orlin-keys-term", 20));

  auto connection = connectTo(sway);
  ASSERT_TRUE(connection);
  platform::WaylandKeyPoster keys([connection] { return connection; });
  ASSERT_TRUE(keys.available());
  // "x", then Command-U (Control-U: the terminal's line kill), then "a", shift-"b", "1", Return.
  for (auto [key, flags] : std::initializer_list<std::pair<uint16_t, uint64_t>>{
           {7, 0}, {32, command}, {0, 0}, {11, shift}, {18, 0}, {36, 0}})
    keys.post(key, flags);
  auto line = waitForFile(dir.path() + "/line", 20);
  ASSERT_TRUE(line);
  // The "x" is missing because Control-U erased it; "xaB1" or "xuaB1" would mean the Command flag
  // did not arrive as Control.
  EXPECT_EQ(*line, "aB1");
}

TEST(WaylandKeysTest, UnknownKeysAndAMissingCompositorAreSilent) {
  EXPECT_FALSE(platform::WaylandKeyPoster::evdevCode(0xFFFF));
  EXPECT_EQ(platform::WaylandKeyPoster::evdevCode(9), 47u);  // "v"
  // The poster asks this function for its connection and here gets null, so both calls below must
  // cope without one.
  platform::WaylandKeyPoster keys([] { return std::shared_ptr<platform::wayland::Connection>(); });
  EXPECT_FALSE(keys.available());
  keys.post(9, command);
}

TEST(WaylandKeysTest, ACompositorThatGoesAwayLosesTheConnectionWithoutHarm) {
  // Declared outside the block so that it outlives the compositor, which ends at the closing
  // brace.
  std::shared_ptr<platform::wayland::Connection> connection;
  {
    HeadlessSway sway;
    ASSERT_TRUE(sway.ok()) << sway.error();
    connection = connectTo(sway);
    ASSERT_TRUE(connection);
    platform::WaylandKeyPoster keys([connection] { return connection; });
    keys.post(0, 0);
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The loss is noticed some time after sway ends, hence the polling with a limit.
  while (!connection->lost() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(connection->lost());
  platform::WaylandKeyPoster keys([connection] { return connection; });
  keys.post(0, 0);  // dropped
  // On a lost connection post returns false.
  EXPECT_FALSE(connection->post([](platform::wayland::Globals&) {}));
}

}  // namespace
}  // namespace orlin::testing
