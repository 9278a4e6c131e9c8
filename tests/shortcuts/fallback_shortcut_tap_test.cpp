// The Wayland shortcut listener's choice between the desktop's shortcut service and the trigger
// socket: the fallback opens when the service cannot start or takes the shortcuts without keys,
// and "running" means a shortcut can reach the helper.
#include "platform/linux/fallback_shortcut_tap.h"
#include "tests/shortcuts/fake_event_tap.h"

#include <gtest/gtest.h>

namespace orlin::platform {
namespace {

using testing::FakeEventTap;

struct Taps {
  FakeEventTap* primary;
  FakeEventTap* fallback;
  bool withoutKeys = false;
  std::unique_ptr<FallbackShortcutTap> tap;
  std::vector<std::string> told;
  EventTap::Callbacks callbacks;

  Taps() {
    auto p = std::make_unique<FakeEventTap>();
    auto f = std::make_unique<FakeEventTap>();
    primary = p.get();
    fallback = f.get();
    tap = std::make_unique<FallbackShortcutTap>(std::move(p), [this] { return withoutKeys; }, std::move(f));
    callbacks.onUnassigned = [this](const std::string& where) { told.push_back(where); };
  }
};

TEST(FallbackShortcutTap, TheTriggerSocketOpensOnlyWhenTheDesktopServiceDeliversNothing) {
  {
    Taps t;  // the service binds keys
    ASSERT_TRUE(t.tap->start(t.callbacks, true));
    EXPECT_EQ(t.fallback->starts, 0);
    EXPECT_TRUE(t.tap->isRunning());
    t.tap->setActionShortcuts({{"pushToTalk", {"ctrl"}, "space", std::nullopt}});
    EXPECT_EQ(t.primary->shortcutHistory.size(), 1u);
    EXPECT_EQ(t.fallback->shortcutHistory.size(), 1u);  // the names a trigger may use
  }
  {
    Taps t;  // the service makes no session
    t.primary->startSucceeds = false;
    ASSERT_TRUE(t.tap->start(t.callbacks, true));
    EXPECT_TRUE(t.fallback->running);
    EXPECT_TRUE(t.tap->isRunning());
    t.tap->stop();
    EXPECT_FALSE(t.fallback->running);
    EXPECT_FALSE(t.tap->isRunning());
  }
  {
    Taps t;  // the service takes the shortcuts without keys
    ASSERT_TRUE(t.tap->start(t.callbacks, true));
    t.withoutKeys = true;
    t.primary->callbacks.onUnassigned("System Settings > Shortcuts > orlin");
    EXPECT_TRUE(t.fallback->running);
    EXPECT_TRUE(t.primary->running);  // keys assigned later still reach it
    EXPECT_EQ(t.told, std::vector<std::string>{"System Settings > Shortcuts > orlin"});
    EXPECT_TRUE(t.tap->isRunning());
    // Nothing reaches the helper when the socket cannot open either.
    t.fallback->running = false;
    EXPECT_FALSE(t.tap->isRunning());
    t.withoutKeys = false;  // the user assigned keys
    EXPECT_TRUE(t.tap->isRunning());
  }
  {
    Taps t;  // neither
    t.primary->startSucceeds = t.fallback->startSucceeds = false;
    EXPECT_FALSE(t.tap->start(t.callbacks, true));
    EXPECT_FALSE(t.tap->isRunning());
  }
}

}  // namespace
}  // namespace orlin::platform
