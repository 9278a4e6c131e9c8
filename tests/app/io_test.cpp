/*
 * Checks the event lines that IO writes by capturing them and reading them back as JSON. Each test
 * creates the CapturedOutput before it calls emit or reply, then looks at the parsed events in
 * writing order, and at the log lines where an event could not be written.
 */
#include "host/io.h"

#include "tests/support/captured_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace orlin;

namespace {

TEST(IO, EmitSetsEventAndTimeLastOverTheCallersFields) {
  orlin::testing::CapturedOutput out;
  IO::emit("level", {{"event", "spoofed"}, {"t", -1}, {"rms", 0.25}});
  auto events = out.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event"], "level");
  // The time is in seconds since 1970, so the caller's -1 would fail this bound.
  EXPECT_GT(events[0]["t"].get<double>(), 1.6e9);
  EXPECT_EQ(events[0]["rms"], 0.25);
}

TEST(IO, ReplyCarriesTheRidOfAnyTypeOrNoIdAtAll) {
  orlin::testing::CapturedOutput out;
  // A JSON null is a request id like the others and replaces the handler's own id. Only nullopt
  // means that there was none, and then an id set by the handler stays.
  const std::vector<Json> rids = {"r7", 12, nullptr, Json::array({1}), Json{{"k", 1}}, 2.5};
  for (const auto& rid : rids) IO::reply(rid, {{"ok", true}, {"id", "handler's own"}});
  IO::reply(std::nullopt, {{"ok", true}});
  IO::reply(std::nullopt, {{"ok", true}, {"id", "handler's own"}});
  auto events = out.events();
  ASSERT_EQ(events.size(), rids.size() + 2);
  for (size_t i = 0; i < rids.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "reply");
    EXPECT_EQ(events[i]["id"], rids[i]);
  }
  EXPECT_FALSE(events[rids.size()].contains("id"));
  EXPECT_EQ(events[rids.size() + 1]["id"], "handler's own");
}

TEST(IO, UnencodableEventIsLoggedAndNotWritten) {
  orlin::testing::CapturedOutput out;
  IO::emit("bad", {{"x", std::nan("")}});
  IO::emit("good", {{"x", 1}});
  auto events = out.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event"], "good");
  auto logs = out.logLines();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], "[orlin-helper] could not encode event bad\n");
}

TEST(IO, LinesFromManyThreadsNeverInterleaveAndKeepPerThreadOrder) {
  orlin::testing::CapturedOutput out;
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) IO::emit("n", {{"thread", t}, {"i", i}});
    });
  for (auto& th : threads) th.join();
  auto events = out.events();
  ASSERT_EQ(events.size(), static_cast<size_t>(kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  for (const auto& e : events) {
    ASSERT_TRUE(e.is_object());
    const int t = e["thread"];
    // Each thread's numbers must come as 0, 1, 2 and so on. Together with the total of 800 this
    // shows that no line was lost or doubled.
    EXPECT_EQ(e["i"].get<int>(), next[t]++);
  }
}

}  // namespace
