// The polishing commands through the built helper, against a model server the test starts on
// the loopback address.
#include "tests/polish/model_server.h"
#include "tests/support/child_process.h"
#include "tests/support/helper_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orlin {
namespace {

using testing::HelperProcess;
using testing::ModelServer;
using Script = ModelServer::Script;

// The address is written last, so it wins over an entry of the same name in extra.
std::map<std::string, std::string> envFor(const std::string& address,
                                          std::map<std::string, std::string> extra = {}) {
  extra["ORLIN_LOCAL_MODEL_URL"] = address;
  return extra;
}

// Names removed from the helper's environment, so that the settings or proxies of the machine
// running the tests don't change the outcome. A test that sets one of the first two itself passes
// its own list instead.
const std::vector<std::string> kUnset = {"ORLIN_LOCAL_MODEL", "ORLIN_LOCAL_MODEL_TIMEOUT", "http_proxy",
                                         "HTTP_PROXY", "ALL_PROXY", "all_proxy"};

// Compares only the start of the word, because the address that follows differs from server to
// server.
bool isChecking(const std::string& word) { return word.rfind("unavailable: checking the local model at ", 0) == 0; }

// The availability word once the first check has finished: "ready" waits for it a short while
// only, and each "status" answers at once with the last word known.
std::string readyWord(HelperProcess& helper) {
  // Takes the first line the helper writes, so a test that wants to look at "ready" itself must
  // not call this as well. Without a usable line the word stays "" and the loop below is skipped.
  auto ready = helper.next(20);
  EXPECT_TRUE(ready && (*ready)["event"] == "ready") << (ready ? ready->dump() : "nothing");
  std::string word = ready && (*ready)["localPolish"].is_string() ? (*ready)["localPolish"].get<std::string>() : "";
  // Up to 400 rounds with a 10 ms sleep allow at least 4 seconds of checking, longer than the 2
  // seconds after which a silent model list is given up. If the check is still running after that,
  // the "checking" word is returned and the caller's comparison fails.
  for (int i = 0; isChecking(word) && i < 400; ++i) {
    auto status = helper.request({{"cmd", "status"}}, "polish-word", 5);
    if (!status) break;
    word = (*status)["localPolish"].get<std::string>();
    if (isChecking(word)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return word;
}

// A missing reply is recorded as a failure here and turned into an empty object, so the optional
// is never read while empty.
Json polishReply(HelperProcess& helper, const Json& rid, const std::string& input, double seconds = 20) {
  auto reply = helper.request({{"cmd", "polishLocal"}, {"instructions", "Fix it."}, {"input", input},
                               {"temperature", 0.2}},
                              rid, seconds);
  EXPECT_TRUE(reply) << "no reply to " << rid;
  return reply.value_or(Json::object());
}

// The common shape of a failed polish: text is null rather than "", the reason is in error, and ms
// is 0 however long the attempt took.
void expectError(const Json& reply, const std::string& error) {
  EXPECT_TRUE(reply["text"].is_null()) << reply;
  EXPECT_EQ(reply["error"], error) << reply;
  EXPECT_EQ(reply["ms"], 0) << reply;
}

TEST(PolishEndToEnd, AvailableServerPolishesText) {
  // Declared before the helper, so the helper goes first at the end of the test and has its server
  // for as long as it runs.
  ModelServer server(Script::normal);
  HelperProcess helper(envFor(server.address()), kUnset);
  // A server that runs is "available" from the first line on: "ready" waits for its answer.
  auto ready = helper.next(20);
  ASSERT_TRUE(ready);
  EXPECT_EQ((*ready)["localPolish"], "available") << *ready;
  auto status = helper.request({{"cmd", "status"}}, "s1");
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["localPolish"], "available");

  Json reply = polishReply(helper, "p1", "teh text");
  EXPECT_EQ(reply["text"], ModelServer::polished("teh text"));
  EXPECT_TRUE(reply["error"].is_null());
  ASSERT_TRUE(reply["ms"].is_number_integer()) << reply;
  EXPECT_GT(reply["ms"].get<int64_t>(), 0);

  auto chats = server.requests("/v1/chat/completions");
  // Exactly one chat request also shows that the availability check and the status command did not
  // use the chat endpoint.
  ASSERT_EQ(chats.size(), 1u);
  Json body = chats[0].json();
  EXPECT_EQ(body["model"], "test-model");
  EXPECT_EQ(body["temperature"], 0.2);
  // The instructions travel as the first message and the text to polish as the second.
  EXPECT_EQ(body["messages"][0]["content"], "Fix it.");
  EXPECT_EQ(body["messages"][1]["content"], "teh text");
}

TEST(PolishEndToEnd, ConfiguredModelName) {
  ModelServer server(Script::normal);
  // ORLIN_LOCAL_MODEL is set here, so it must not be in the list of names to remove; only the
  // time-out is.
  HelperProcess helper(envFor(server.address(), {{"ORLIN_LOCAL_MODEL", "my-model"}}), {"ORLIN_LOCAL_MODEL_TIMEOUT"});
  // Called for its waiting: the request below is sent once the first availability check is over.
  readyWord(helper);
  polishReply(helper, 1, "x");
  EXPECT_EQ(server.requests("/v1/chat/completions").at(0).json()["model"], "my-model");
}

TEST(PolishEndToEnd, ServerErrorAndMalformedAnswer) {
  const std::vector<std::pair<Script, std::string>> cases = {
      {Script::error, "the local model server answered with status 500: model crashed"},
      {Script::malformed, "the local model server's answer is not valid JSON"},
  };
  for (const auto& [script, error] : cases) {
    SCOPED_TRACE(error);
    ModelServer server(script);
    HelperProcess helper(envFor(server.address()), kUnset);
    // Both scripts still answer the model list, so the server counts as available and the fault
    // appears only when a text is polished.
    EXPECT_EQ(readyWord(helper), "available");
    expectError(polishReply(helper, "e", "x"), error);
  }
}

TEST(PolishEndToEnd, TwoRequestsInFlightBothAnswer) {
  ModelServer server(Script::normal);
  HelperProcess helper(envFor(server.address()), kUnset);
  readyWord(helper);
  helper.send({{"cmd", "polishLocal"}, {"rid", "slow"}, {"input", "[slow] first"}});
  helper.send({{"cmd", "polishLocal"}, {"rid", "fast"}, {"input", "second"}});
  // Stored by id because the two replies may come in either order; the test asks only that each
  // carries the text of its own request.
  std::map<std::string, Json> replies;
  for (int i = 0; i < 2; ++i) {
    auto reply = helper.waitForEvent("reply", 20);
    ASSERT_TRUE(reply);
    replies[(*reply)["id"].get<std::string>()] = *reply;
  }
  EXPECT_EQ(replies["slow"]["text"], ModelServer::polished("[slow] first"));
  EXPECT_EQ(replies["fast"]["text"], ModelServer::polished("second"));
  EXPECT_TRUE(replies["slow"]["error"].is_null());
  EXPECT_TRUE(replies["fast"]["error"].is_null());
}

TEST(PolishEndToEnd, SilentServerIsCutOffByTheTimeOut) {
  ModelServer server(Script::silent);
  // The limit of 1 second applies to the polish request, and the message below names it in the
  // singular. The word is still "available", since this script leaves only the chat endpoint
  // unanswered.
  HelperProcess helper(envFor(server.address(), {{"ORLIN_LOCAL_MODEL_TIMEOUT", "1"}}), {"ORLIN_LOCAL_MODEL"});
  EXPECT_EQ(readyWord(helper), "available");
  expectError(polishReply(helper, "t", "x"),
              "the local model at " + server.address() + " did not answer within 1 second");
  // The helper keeps answering meanwhile and afterwards.
  EXPECT_TRUE(helper.request({{"cmd", "status"}}, "after"));
}

TEST(PolishEndToEnd, StatusDoesNotHangOnASilentServer) {
  // Here the model list itself stays unanswered. No time-out is configured, and the availability
  // check gives up after 2 seconds, as the expected word says.
  ModelServer server(Script::silentList);
  HelperProcess helper(envFor(server.address()), kUnset);
  const std::string expected =
      "unavailable: the local model at " + server.address() + " did not answer within 2 seconds";
  EXPECT_EQ(readyWord(helper), expected);
  // The word of the failed check is kept and reported again by a later status.
  auto status = helper.request({{"cmd", "status"}}, "s", 20);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["localPolish"], expected);
}

// A server that accepts and never answers holds only the replies that need it. "status" answers
// at once and in order with every other command, also right before "quit" or the end of input.
TEST(PolishEndToEnd, AStalledServerHoldsOnlyTheRepliesThatNeedIt) {
  ModelServer server(Script::silentList);
  {
    HelperProcess helper(envFor(server.address()), kUnset);
    auto ready = helper.next(20);
    ASSERT_TRUE(ready);
    // "ready" does not wait for the check to fail; it goes out with the word for a check still
    // running.
    EXPECT_TRUE(isChecking((*ready)["localPolish"].get<std::string>())) << *ready;
    // The six commands are sent without reading in between, so the replies show the order the
    // helper chose.
    for (int i = 0; i < 3; ++i) helper.send({{"cmd", "status"}, {"rid", "status-" + std::to_string(i)}});
    helper.send({{"cmd", "polishLocal"}, {"input", "x"}, {"rid", "polish"}});
    helper.send({{"cmd", "key"}, {"rid", "key"}});
    helper.send({{"cmd", "prewarm"}, {"rid", "prewarm"}});
    std::vector<Json> order;
    for (int i = 0; i < 6; ++i) {
      // Skips lines that are not replies, so other events don't disturb the count of six.
      auto reply = helper.waitFor([](const Json& e) { return e["event"] == "reply"; }, 20);
      ASSERT_TRUE(reply) << "reply " << i << " missing";
      order.push_back((*reply)["id"]);
      if ((*reply)["id"] == "polish") expectError(*reply, "unavailable");
    }
    // polish was sent fourth but comes last: it waits for the availability check, while key and
    // prewarm overtake it.
    EXPECT_EQ(order, (std::vector<Json>{"status-0", "status-1", "status-2", "key", "prewarm", "polish"}));
  }
  // Each way of ending gets a fresh helper, whose first check is held by the same stalled server.
  for (const bool byQuit : {true, false}) {
    SCOPED_TRACE(byQuit ? "quit" : "end of input");
    HelperProcess helper(envFor(server.address()), kUnset);
    helper.send({{"cmd", "status"}, {"rid", 1}});
    helper.send({{"cmd", "key"}, {"name", "nothing"}, {"rid", 2}});
    if (byQuit)
      helper.send({{"cmd", "quit"}});
    else
      helper.closeInput();
    std::vector<Json> replies;
    // Reads what the helper still writes after being told to end; both replies must be there, in
    // order, although the check has no answer.
    for (const Json& line : helper.drain(10))
      if (line["event"] == "reply") replies.push_back(line["id"]);
    EXPECT_EQ(replies, (std::vector<Json>{1, 2}));
    EXPECT_EQ(helper.wait(5), 0);
  }
}

TEST(PolishEndToEnd, UnavailableWords) {
  // A port without a listener gives the "no server" word, as opposed to a server that answers with
  // an empty list.
  const int closed = ModelServer::closedPort();
  ModelServer empty(Script::emptyList);
  struct Case {
    std::string address;
    std::string word;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:" + std::to_string(closed),
       "unavailable: no server at http://127.0.0.1:" + std::to_string(closed)},
      {empty.address(), "unavailable: no model loaded at " + empty.address()},
      // Refused by the address check: nothing is ever sent there.
      {"http://192.0.2.10:8080",
       "unavailable: http://192.0.2.10:8080 is not on this machine; text is only sent to the loopback address or "
       "a Unix socket"},
  };
  // In all three cases status gives the full reason, a polish request fails with the bare word
  // "unavailable", and prewarm still replies ok.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    HelperProcess helper(envFor(c.address), kUnset);
    EXPECT_EQ(readyWord(helper), c.word);
    auto status = helper.request({{"cmd", "status"}}, 1);
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["localPolish"], c.word);
    expectError(polishReply(helper, 2, "private text"), "unavailable");
    auto prewarm = helper.request({{"cmd", "prewarm"}, {"instructions", "x"}}, 3);
    ASSERT_TRUE(prewarm);
    EXPECT_EQ((*prewarm)["ok"], true);
  }
  // Checked after the loop, when both a polish and a prewarm have been tried against this server:
  // without a model, neither sends a chat request.
  EXPECT_TRUE(empty.requests("/v1/chat/completions").empty());
}

TEST(PolishEndToEnd, PrewarmRepliesOkAndWarmsTheServer) {
  // The last three scripts spoil only the chat answer, so the warm-up is sent and its failure must
  // not show in the reply.
  for (Script script : {Script::normal, Script::error, Script::malformed, Script::silent}) {
    ModelServer server(script);
    HelperProcess helper(envFor(server.address()), kUnset);
    readyWord(helper);
    auto reply = helper.request({{"cmd", "prewarm"}, {"instructions", "You polish dictated text."}}, "w");
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["ok"], true);
    EXPECT_EQ(reply->size(), 4u) << *reply;  // ok, event, id, t
    // The warm-up reaches the server in the background.
    for (int i = 0; i < 200 && server.requests("/v1/chat/completions").empty(); ++i) {
      // The status round trip paces the polling, and the loop index gives each request its own id.
      helper.request({{"cmd", "status"}}, i, 5);
    }
    auto chats = server.requests("/v1/chat/completions");
    ASSERT_EQ(chats.size(), 1u);
    Json body = chats[0].json();
    EXPECT_EQ(body["messages"][0]["content"], "You polish dictated text.");
    // The answer to a warm-up is not needed, so the request limits it to a single token.
    EXPECT_EQ(body["max_tokens"], 1);
  }
}

TEST(PolishEndToEnd, UnixSocketServer) {
  // Declared first so that the folder outlives the server whose socket lies in it.
  testing::TempDir dir;
  // The constructor that takes a Script has no socket parameter, so the handler is made
  // explicitly. address() then gives "unix:" and the path, which the helper accepts in the same
  // variable as a URL.
  ModelServer server(ModelServer::scripted(Script::normal), dir.path() + "/llm.sock");
  HelperProcess helper(envFor(server.address()), kUnset);
  EXPECT_EQ(readyWord(helper), "available");
  Json reply = polishReply(helper, "u", "via socket");
  EXPECT_EQ(reply["text"], ModelServer::polished("via socket"));
  EXPECT_GT(reply["ms"].get<int64_t>(), 0);
}

}  // namespace
}  // namespace orlin
