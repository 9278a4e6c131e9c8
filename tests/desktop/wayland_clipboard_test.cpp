// The data control clipboard against a headless sway, with wl-copy and wl-paste as the other
// applications: every type read with its data, the helper's contents served to others, the
// change count and the content requests, clearing, and a compositor that goes away.
#include "platform/linux/wayland/wayland_clipboard.h"
#include "tests/desktop/wayland_test_support.h"

#include <gtest/gtest.h>

namespace orlin::testing {
namespace {

using platform::ClipboardContents;
using platform::ClipboardEntry;

class WaylandClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sway.ok()) << sway.error();
    connection = connectTo(sway);
    ASSERT_TRUE(connection);
    clipboard = std::make_unique<platform::WaylandClipboard>([this] { return connection; });
    ASSERT_TRUE(clipboard->available());
  }

  // What wl-paste prints for `type`, or nullopt when it fails.
  std::optional<std::string> paste(const std::string& type) {
    return sway.clipboard(type);
  }

  // Waits until the change count passes `count`.
  bool waitForChange(uint64_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      if (clipboard->changeCount() > count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  HeadlessSway sway;
  std::shared_ptr<platform::wayland::Connection> connection;
  std::unique_ptr<platform::WaylandClipboard> clipboard;
};

TEST_F(WaylandClipboardTest, ReadsEveryTypeAnotherApplicationOffers) {
  const uint64_t before = clipboard->changeCount();
  ChildProcess copy({"wl-copy", "--foreground", "grüße ✓"}, sway.clientOptions());
  ASSERT_TRUE(waitForChange(before));
  EXPECT_EQ(clipboard->readText(), "grüße ✓");
  const ClipboardContents contents = clipboard->read();
  ASSERT_FALSE(contents.empty());
  for (const auto& entry : contents) EXPECT_EQ(entry.data, "grüße ✓") << entry.type;
  EXPECT_NE(std::find_if(contents.begin(), contents.end(),
                         [](const ClipboardEntry& e) { return e.type == "text/plain;charset=utf-8"; }),
            contents.end());
  copy.stop();

  // Large data of a type of its own comes whole.
  TempDir dir;
  std::string big(3'000'000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  { std::ofstream(dir.path() + "/big.bin", std::ios::binary) << big; }
  const uint64_t beforeBig = clipboard->changeCount();
  ChildProcess copyBig({"sh", "-c", "exec wl-copy --foreground --type application/x-orlin-test < " + dir.path() + "/big.bin"},
                       sway.clientOptions());
  ASSERT_TRUE(waitForChange(beforeBig));
  const ClipboardContents bigContents = clipboard->read();
  ASSERT_EQ(bigContents.size(), 1u);
  EXPECT_EQ(bigContents[0].type, "application/x-orlin-test");
  EXPECT_TRUE(bigContents[0].data == big);
  copyBig.stop();
}

TEST_F(WaylandClipboardTest, ServesItsOwnContentsAndCountsChangesAndRequests) {
  const std::string png("\x89PNG\r\n\x1a\n\0\1\2", 11);
  const uint64_t before = clipboard->changeCount();
  const uint64_t requestsBefore = clipboard->contentRequests().value_or(0);
  clipboard->write({{platform::Clipboard::kPlainText, "héllo"}, {"image/png", png}});
  const uint64_t afterWrite = clipboard->changeCount();
  EXPECT_EQ(afterWrite, before + 1);  // counted by the time write returns

  EXPECT_EQ(paste("text/plain;charset=utf-8"), "héllo");
  EXPECT_EQ(paste("UTF8_STRING"), "héllo");
  EXPECT_EQ(paste("image/png"), png);
  EXPECT_GE(clipboard->contentRequests().value_or(0), requestsBefore + 3);
  // Its own contents read back as written, without asking anyone.
  EXPECT_EQ(clipboard->read(), (ClipboardContents{{platform::Clipboard::kPlainText, "héllo"}, {"image/png", png}}));
  EXPECT_EQ(clipboard->readText(), "héllo");
  EXPECT_EQ(clipboard->changeCount(), afterWrite);  // reading changes nothing

  // Another application's copy is a change and ends the helper's ownership.
  ChildProcess copy({"wl-copy", "--foreground", "other"}, sway.clientOptions());
  ASSERT_TRUE(waitForChange(afterWrite));
  EXPECT_EQ(clipboard->readText(), "other");
  copy.stop();

  // Empty contents clear the clipboard.
  clipboard->write({{platform::Clipboard::kPlainText, "x"}});
  clipboard->write({});
  EXPECT_TRUE(clipboard->read().empty());
  EXPECT_FALSE(clipboard->readText());
  EXPECT_FALSE(paste("text/plain"));
}

TEST(WaylandClipboardLossTest, ACompositorThatGoesAwayLeavesAnEmptyClipboard) {
  std::shared_ptr<platform::wayland::Connection> connection;
  auto sway = std::make_unique<HeadlessSway>();
  ASSERT_TRUE(sway->ok()) << sway->error();
  connection = connectTo(*sway);
  ASSERT_TRUE(connection);
  platform::WaylandClipboard clipboard([&connection] { return connection; });
  clipboard.write({{platform::Clipboard::kPlainText, "kept"}});
  const uint64_t count = clipboard.changeCount();
  sway.reset();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!connection->lost() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(connection->lost());
  EXPECT_TRUE(clipboard.read().empty());
  EXPECT_FALSE(clipboard.readText());
  clipboard.write({{platform::Clipboard::kPlainText, "lost"}});
  EXPECT_EQ(clipboard.changeCount(), count);
  EXPECT_FALSE(clipboard.available());
}

}  // namespace
}  // namespace orlin::testing
