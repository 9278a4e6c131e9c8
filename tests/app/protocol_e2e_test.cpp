#include "tests/support/helper_process.h"

#include <gtest/gtest.h>

#include <thread>

using namespace orlin;
using orlin::testing::HelperProcess;

namespace {

// No desktop, no audio server, no session bus: the helper must still answer at once.
HelperProcess startHelper() {
  return HelperProcess({{"PULSE_SERVER", "unix:/nonexistent/orlin-test-pulse"},
                        {"XDG_DATA_HOME", "/nonexistent/orlin-test-data"}},
                       {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"});
}

void expectEveryLineIsAJsonObject(const HelperProcess& helper) {
  for (const auto& line : helper.rawLines()) {
    const Json value = Json::parse(line, nullptr, false);
    EXPECT_TRUE(value.is_object()) << line;
  }
}

TEST(Protocol, ReadyComesFirstEvenWhenCommandsArriveEarly) {
  HelperProcess helper = startHelper();
  helper.write("{\"cmd\":\"status\",\"rid\":1}\n");
  auto first = helper.next();
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["event"], "ready");
  EXPECT_EQ((*first)["version"], "0.1.0");
  EXPECT_TRUE((*first)["macos"].is_string());
  EXPECT_TRUE((*first)["speechAnalyzer"].is_boolean());
  EXPECT_TRUE((*first)["localPolish"].is_string());
  EXPECT_EQ((*first)["permissions"]["inputMonitoring"], "not-determined");  // no display
  EXPECT_TRUE(helper.waitForReply(1));
}

TEST(Protocol, RidIsEchoedWithItsTypeAndAbsentRidGivesNoId) {
  HelperProcess helper = startHelper();
  ASSERT_TRUE(helper.waitForEvent("ready"));
  helper.write("{\"cmd\":\"nope\",\"rid\":\"r7\"}\n{\"cmd\":\"nope\",\"rid\":42}\n");
  helper.write("{\"cmd\":\"nope\",\"rid\":null}\n{\"cmd\":\"nope\"}\n{\"rid\":\"no-cmd\"}\n");
  std::vector<Json> replies;
  for (int i = 0; i < 5; ++i) {
    auto e = helper.next();
    ASSERT_TRUE(e);
    replies.push_back(*e);
  }
  for (const auto& r : replies) EXPECT_EQ(r["error"], "unknown command");
  EXPECT_EQ(replies[0]["id"], "r7");
  EXPECT_EQ(replies[1]["id"], 42);
  ASSERT_TRUE(replies[2].contains("id"));
  EXPECT_TRUE(replies[2]["id"].is_null());
  EXPECT_FALSE(replies[3].contains("id"));
  EXPECT_EQ(replies[4]["id"], "no-cmd");
  EXPECT_EQ(replies[4].size(), 4u);  // error, event, t, id
}

TEST(Protocol, JunkIsIgnoredAndSplitOrJoinedLinesAreReassembled) {
  HelperProcess helper = startHelper();
  ASSERT_TRUE(helper.waitForEvent("ready"));
  helper.write("\n   \n[1,2]\n42\n{not json\n");
  helper.write(std::string("{\"cmd\":\"status\",\"rid\":\"\xff\xfe\"}\n"));  // malformed UTF-8
  helper.write("{\"cmd\":\"sta");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // make it two reads
  helper.write("tus\",\"rid\":\"split\"}\r\n{\"cmd\":\"x\",\"rid\":\"a\"}\n{\"cmd\":\"x\",\"rid\":\"b\"}\n");
  auto split = helper.next();
  ASSERT_TRUE(split);
  EXPECT_EQ((*split)["id"], "split");  // nothing came out for the junk before it
  EXPECT_EQ((*split)["recording"], false);
  EXPECT_EQ((*split)["mode"], "dictation");
  EXPECT_TRUE((*split)["customShortcuts"].is_array());
  auto a = helper.next();
  auto b = helper.next();
  ASSERT_TRUE(a && b);
  EXPECT_EQ((*a)["id"], "a");
  EXPECT_EQ((*b)["id"], "b");
  expectEveryLineIsAJsonObject(helper);
}

TEST(Protocol, ConfigureDefaultsAndReply) {
  HelperProcess helper = startHelper();
  ASSERT_TRUE(helper.waitForEvent("ready"));
  auto reply = helper.request({{"cmd", "configure"}, {"minHoldMs", "fast"}, {"hotkeysEnabled", false}}, "c1");
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["ok"], true);
  EXPECT_EQ((*reply)["hotkeysRunning"], false);
  EXPECT_EQ((*reply)["listenOnly"], false);
}

TEST(Protocol, QuitFlushesExitsZeroAndSendsNoReply) {
  HelperProcess helper = startHelper();
  ASSERT_TRUE(helper.waitForEvent("ready"));
  helper.write("{\"cmd\":\"x\",\"rid\":1}\n{\"cmd\":\"quit\",\"rid\":2}\n{\"cmd\":\"x\",\"rid\":3}\n");
  auto rest = helper.drain();
  EXPECT_EQ(helper.wait(), 0);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0]["id"], 1);
}

TEST(Protocol, EndOfInputDropsThePartialLineAndExitsZeroAfterFlushing) {
  HelperProcess helper = startHelper();
  for (int i = 0; i < 50; ++i) helper.write("{\"cmd\":\"x\",\"rid\":" + std::to_string(i) + "}\n");
  helper.write("{\"cmd\":\"x\",\"rid\":\"partial\"}");  // no line feed
  helper.closeInput();
  auto all = helper.drain();
  EXPECT_EQ(helper.wait(), 0);
  ASSERT_EQ(all.size(), 51u);
  EXPECT_EQ(all[0]["event"], "ready");
  EXPECT_EQ(all[50]["id"], 49);
  expectEveryLineIsAJsonObject(helper);
}

}  // namespace
