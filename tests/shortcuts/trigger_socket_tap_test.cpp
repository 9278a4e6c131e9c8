// The trigger socket's listener in this process: what it reports for each request, the order of a
// release that overtook its press, and its end when the socket file is taken away.
#include "platform/linux/services/trigger_socket.h"
#include "platform/linux/services/trigger_socket_tap.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace orlin::testing {
namespace {

struct TapUnderTest {
  TempDir dir;
  std::string path = dir.path() + "/trigger.sock";
  platform::TriggerSocketTap tap{path};
  std::mutex lock;
  std::vector<std::string> actions;

  TapUnderTest() {
    tap.setActionShortcuts({{"pushToTalk", {"ctrl", "opt"}, "", std::nullopt}, {"notes", {"cmd"}, "n", std::nullopt}});
    platform::EventTap::Callbacks callbacks;
    callbacks.onAction = [this](const std::string& action, bool down) {
      std::lock_guard<std::mutex> guard(lock);
      actions.push_back(action + (down ? ":down" : ":up"));
    };
    EXPECT_TRUE(tap.start(std::move(callbacks), true));
  }
  std::string trigger(const std::string& action, bool press) {
    std::string error;
    return platform::sendTrigger(path, *platform::triggerRequest(action, press), 5, error).value_or(error);
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> guard(lock);
    return actions;
  }
};

TEST(TriggerSocketTap, ReportsKnownActionsInOrder) {
  TapUnderTest t;
  EXPECT_TRUE(t.tap.isRunning());
  EXPECT_FALSE(t.tap.canWithhold());
  EXPECT_EQ(t.trigger("pushToTalk", true), "ok");
  EXPECT_EQ(t.trigger("pushToTalk", true), "ok");
  EXPECT_EQ(t.trigger("handsFree", true), "unknown action");
  EXPECT_EQ(t.trigger("pushToTalk", false), "ok");
  // A release that overtakes its press (two processes started by one quick tap) still ends it.
  EXPECT_EQ(t.trigger("notes", false), "ok");
  EXPECT_EQ(t.trigger("notes", true), "ok");
  EXPECT_EQ(t.seen(), (std::vector<std::string>{"pushToTalk:down", "pushToTalk:down", "pushToTalk:up", "notes:down",
                                                "notes:up"}));
  // Names follow the shortcuts.
  t.tap.setActionShortcuts({});
  EXPECT_EQ(t.trigger("notes", true), "unknown action");
}

TEST(TriggerSocketTap, EndsWhenItsSocketIsTakenAwayAndStartsAgain) {
  TapUnderTest t;
  ASSERT_EQ(unlink(t.path.c_str()), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (t.tap.isRunning() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(t.tap.isRunning());
  ASSERT_TRUE(t.tap.start({}, true));
  EXPECT_EQ(t.trigger("notes", true), "ok");
  t.tap.stop();
  EXPECT_NE(access(t.path.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace orlin::testing
