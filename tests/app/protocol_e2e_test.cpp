/*
 * Runs the helper as a child process and talks to it in lines of JSON, checking the order, ids and
 * content of what comes back. Each test starts its own process, and most wait for the ready event
 * first, so that what they read afterwards answers what they wrote. Ending is covered too: a quit
 * command, the end of the input and a termination signal must each lead to exit status 0. Hostile
 * input is judged by whether the next command still gets its answer.
 */
#include "tests/support/helper_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <thread>

using namespace orlin;
using orlin::testing::HelperProcess;

namespace {

// No desktop, no audio server, no session bus: the helper must still answer at once.
HelperProcess startHelper() {
  // The first list points the sound server and the data directory at paths that should not exist,
  // so the results do not depend on what the machine running the tests has installed.
  return HelperProcess({{"PULSE_SERVER", "unix:/nonexistent/orlin-test-pulse"},
                        {"XDG_DATA_HOME", "/nonexistent/orlin-test-data"}},
                       {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"});
}

void expectEveryLineIsAJsonObject(const HelperProcess& helper) {
  for (const auto& line : helper.rawLines()) {
    // With exceptions turned off, a broken line parses to a discarded value, which is not an
    // object. The check then fails and prints the line instead of ending the test with an
    // exception.
    const Json value = Json::parse(line, nullptr, false);
    EXPECT_TRUE(value.is_object()) << line;
  }
}

TEST(Protocol, ReadyComesFirstEvenWhenCommandsArriveEarly) {
  HelperProcess helper = startHelper();
  // Written before anything is read, so the command may already be waiting when the helper starts
  // up. The reply must still come after the ready event.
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
  // A null rid and an absent one must stay distinct: the first is echoed as a null id, the second
  // leaves the id out. The last line has a rid but no command, and is still answered as an unknown
  // command.
  helper.write("{\"cmd\":\"nope\",\"rid\":null}\n{\"cmd\":\"nope\"}\n{\"rid\":\"no-cmd\"}\n");
  std::vector<Json> replies;
  // The replies are matched to the commands by position below, so this also checks that they come
  // back in the order sent.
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
  // A blank line, spaces, an array, a number and broken JSON: none of them is a JSON object, so
  // none may produce a reply.
  helper.write("\n   \n[1,2]\n42\n{not json\n");
  helper.write(std::string("{\"cmd\":\"status\",\"rid\":\"\xff\xfe\"}\n"));  // malformed UTF-8
  helper.write("{\"cmd\":\"sta");
  // Without the pause both halves could arrive in one read, and the joining of a split line would
  // go untested.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // make it two reads
  helper.write("tus\",\"rid\":\"split\"}\r\n{\"cmd\":\"x\",\"rid\":\"a\"}\n{\"cmd\":\"x\",\"rid\":\"b\"}\n");
  // "status" replies once the local model check is done, so the other two may come first.
  std::map<std::string, Json> replies;
  for (int i = 0; i < 3; ++i) {
    auto reply = helper.next();
    ASSERT_TRUE(reply);
    ASSERT_TRUE((*reply)["id"].is_string()) << reply->dump();  // nothing came out for the junk
    replies[(*reply)["id"].get<std::string>()] = *reply;
  }
  ASSERT_EQ(replies.count("split"), 1u);
  EXPECT_EQ(replies["split"]["recording"], false);
  EXPECT_EQ(replies["split"]["mode"], "dictation");
  EXPECT_TRUE(replies["split"]["customShortcuts"].is_array());
  EXPECT_EQ(replies.count("a"), 1u);
  EXPECT_EQ(replies.count("b"), 1u);
  expectEveryLineIsAJsonObject(helper);
}

TEST(Protocol, ConfigureDefaultsAndReply) {
  HelperProcess helper = startHelper();
  ASSERT_TRUE(helper.waitForEvent("ready"));
  // The hold time is text where a number belongs. The command must still succeed instead of being
  // refused as a whole.
  auto reply = helper.request({{"cmd", "configure"}, {"minHoldMs", "fast"}, {"hotkeysEnabled", false}}, "c1");
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["ok"], true);
  EXPECT_EQ((*reply)["hotkeysRunning"], false);
  EXPECT_EQ((*reply)["listenOnly"], false);
}

TEST(Protocol, QuitFlushesExitsZeroAndSendsNoReply) {
  HelperProcess helper = startHelper();
  ASSERT_TRUE(helper.waitForEvent("ready"));
  // Only the command before quit may be answered. Quit itself gives no reply, and the line after
  // it is dropped although it may have arrived in the same read.
  helper.write("{\"cmd\":\"x\",\"rid\":1}\n{\"cmd\":\"quit\",\"rid\":2}\n{\"cmd\":\"x\",\"rid\":3}\n");
  auto rest = helper.drain();
  EXPECT_EQ(helper.wait(), 0);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0]["id"], 1);
}

TEST(Protocol, EndOfInputDropsThePartialLineAndExitsZeroAfterFlushing) {
  HelperProcess helper = startHelper();
  // The test does not wait for ready here, so draining yields that event plus 50 replies: 51 in
  // all, with rid 49 at index 50.
  for (int i = 0; i < 50; ++i) helper.write("{\"cmd\":\"x\",\"rid\":" + std::to_string(i) + "}\n");
  // This is complete JSON, so only the missing line feed keeps it from being run.
  helper.write("{\"cmd\":\"x\",\"rid\":\"partial\"}");  // no line feed
  helper.closeInput();
  auto all = helper.drain();
  EXPECT_EQ(helper.wait(), 0);
  ASSERT_EQ(all.size(), 51u);
  EXPECT_EQ(all[0]["event"], "ready");
  EXPECT_EQ(all[50]["id"], 49);
  expectEveryLineIsAJsonObject(helper);
}

// Wraps inner in depth pairs of open and close: depth 2 with square brackets around 1 gives [[1]],
// and depth 0 gives inner alone.
std::string nested(size_t depth, const std::string& open, const std::string& close, const std::string& inner) {
  std::string out;
  out.reserve(depth * (open.size() + close.size()) + inner.size());
  for (size_t i = 0; i < depth; ++i) out += open;
  out += inner;
  for (size_t i = 0; i < depth; ++i) out += close;
  return out;
}

// Each hostile line is followed by a cheap command: the process must live and answer it.
TEST(Protocol, HostileLinesAreIgnoredAndTheNextCommandIsAnswered) {
  // Deep enough to exhaust the stack of a parser or a destructor that recurses once per level. The
  // array text is 131000 times 2 plus 4, or 262004 bytes.
  const std::string deepArray = nested(131000, "[", "]", "\"fn\"");
  const std::string deepObject = nested(131000, "{\"a\":", "}", "1");
  struct Case {
    std::string name;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"rid deep in arrays", "{\"cmd\":\"status\",\"rid\":" + nested(27559, "[", "]", "1") + "}"},
      {"rid deep in objects", "{\"cmd\":\"status\",\"rid\":" + deepObject + "}"},
      {"rid just past the bound", "{\"cmd\":\"status\",\"rid\":" + nested(300, "[", "]", "1") + "}"},
      {"hotkeys", "{\"cmd\":\"configure\",\"hotkeys\":{\"pushToTalk\":" + deepArray + "}}"},
      {"alternates", "{\"cmd\":\"configure\",\"alternates\":{\"pushToTalk\":" + deepArray + "}}"},
      {"custom", "{\"cmd\":\"configure\",\"custom\":{\"x\":" + deepArray + "}}"},
      {"cues", "{\"cmd\":\"configure\",\"cues\":{\"start\":" + deepObject + "}}"},
      {"unclosed", "{\"cmd\":\"status\",\"rid\":" + std::string(500000, '[')},
  };
  HelperProcess helper = startHelper();
  ASSERT_TRUE(helper.waitForEvent("ready"));
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rid for each case keeps a late answer to one case from passing as the answer to the
    // next.
    const std::string rid = "after-" + std::to_string(n++);
    helper.write(c.line + "\n");
    auto reply = helper.request({{"cmd", "nope"}}, rid);
    ASSERT_TRUE(reply) << "no answer after the line";
    // Nothing came out for the hostile line itself.
    for (const auto& e : helper.skipped()) EXPECT_NE(e["event"], "reply") << e.dump().substr(0, 200);
  }
  // Nesting within the bound is still a command, and its rid comes back whole.
  const Json deepRid = Json::parse(nested(200, "[", "]", "7"));
  // Depth 200 is accepted here while 300 was ignored above, so the bound lies between the two.
  // Moving it outside that range breaks one of these checks.
  auto reply = helper.request({{"cmd", "nope"}}, deepRid);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["id"], deepRid);
  helper.closeInput();
  helper.drain();
  EXPECT_EQ(helper.wait(), 0);
}

TEST(Protocol, TerminationSignalsEndTheProcessLikeTheEndOfInput) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    HelperProcess helper = startHelper();
    ASSERT_TRUE(helper.waitForEvent("ready"));
    for (int i = 0; i < 20; ++i) helper.send({{"cmd", "nope"}, {"rid", i}});
    // Once the last of the 20 replies is in, nothing is left to send, so whatever is drained after
    // the signal would be unwanted output.
    ASSERT_TRUE(helper.waitForReply(19));
    ASSERT_EQ(::kill(helper.pid(), signal), 0);
    auto rest = helper.drain();
    EXPECT_TRUE(rest.empty());
    EXPECT_EQ(helper.wait(), 0);
    // sigabbrev_np returns the name without its prefix, TERM for SIGTERM, so the text looked for
    // is "ending on SIGTERM".
    EXPECT_NE(helper.stderrText().find(std::string("ending on SIG") + sigabbrev_np(signal)), std::string::npos)
        << helper.stderrText();
  }
}

}  // namespace
