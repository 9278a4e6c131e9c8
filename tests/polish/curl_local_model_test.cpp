// The libcurl client against a real HTTP server started by the test on the loopback address.
#include "platform/linux/services/curl_local_model.h"

#include "polish/local_address.h"
#include "tests/polish/model_server.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orlin {
namespace {

using platform::ChatRequest;
using platform::LocalModelError;
using testing::ModelServer;
using Script = ModelServer::Script;

// Drives the libcurl client through real HTTP exchanges with a scripted server and checks both
// sides: the requests that arrived and the result or error that came back. Each test starts its
// server, turns the server's address into an endpoint through the address check, and passes that
// with a timeout to the client. Failures are compared by code and by full description, so a change
// of wording in the client shows up here. The later tests cover Unix sockets, proxies, redirects
// and parallel use.
platform::LocalEndpoint endpointOf(const std::string& address) {
  auto check = checkLocalAddress(address);
  // ASSERT cannot be used in a function that returns a value, so a refused address is recorded as
  // a failure and the test goes on with an empty endpoint.
  EXPECT_TRUE(check.endpoint) << check.refusal;
  return check.endpoint.value_or(platform::LocalEndpoint{});
}

// Leaves the token limit and prompt caching unset; the exact body comparison further down relies
// on that.
ChatRequest chat(const std::string& input, double temperature = 0) {
  ChatRequest r;
  r.model = "test-model";
  r.instructions = "Rewrite politely.";
  r.input = input;
  r.temperature = temperature;
  return r;
}

class CurlLocalModelTest : public ::testing::Test {
 protected:
  // GoogleTest builds the fixture anew for each test, so no client state passes from one test to
  // the next.
  platform::CurlLocalModel model;
};

TEST_F(CurlLocalModelTest, ListsTheServersModels) {
  ModelServer server(Script::normal);
  auto models = model.listModels(endpointOf(server.address()), seconds(5));
  // The ASSERT has to come before value(), which is there to read only on success; the same order
  // is kept in the tests below.
  ASSERT_TRUE(models) << models.error().description;
  EXPECT_EQ(models.value(), std::vector<std::string>{"test-model"});
  // Exactly one request: listing must not probe other paths or try again.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(server.requests()[0].path, "/v1/models");
}

// A server without models is a valid answer, to be told apart from one that cannot be reached.
TEST_F(CurlLocalModelTest, EmptyModelListIsNoError) {
  ModelServer server(Script::emptyList);
  auto models = model.listModels(endpointOf(server.address()), seconds(5));
  ASSERT_TRUE(models);
  EXPECT_TRUE(models.value().empty());
}

TEST_F(CurlLocalModelTest, NoServerAtTheAddress) {
  // Nothing listens on this port, so the connection is refused and the test does not have to wait
  // for the timeout.
  const std::string address = "http://127.0.0.1:" + std::to_string(ModelServer::closedPort());
  auto models = model.listModels(endpointOf(address), seconds(5));
  ASSERT_FALSE(models);
  EXPECT_EQ(models.error().domain, "orlin.polish");
  EXPECT_EQ(models.error().code, static_cast<int>(LocalModelError::noServer));
  EXPECT_EQ(models.error().description, "no server at " + address);
}

TEST_F(CurlLocalModelTest, SilentModelListTimesOut) {
  ModelServer server(Script::silentList);
  // The timeout is 0.3 s, yet the message says "1 second": a time below one second is not shown as
  // 0. ChatFailures sees the same with 0.5 s.
  auto models = model.listModels(endpointOf(server.address()), seconds(0.3));
  ASSERT_FALSE(models);
  EXPECT_EQ(models.error().code, static_cast<int>(LocalModelError::timedOut));
  EXPECT_EQ(models.error().description,
            "the local model at " + server.address() + " did not answer within 1 second");
}

TEST_F(CurlLocalModelTest, ModelListErrorsAndGarbage) {
  struct Case {
    std::string name;
    ModelServer::Response response;
    LocalModelError code;
    std::string description;
  };
  // A failing status is reported as such whatever the body holds. The server's own message is
  // added if the body is JSON that carries one (503), and left out if it is plain text (404). With
  // status 200 the body decides: unreadable JSON and JSON without a list get different
  // descriptions.
  const std::vector<Case> cases = {
      {"loading", {503, R"({"error":{"code":503,"message":"Loading model"}})"}, LocalModelError::httpStatus,
       "the local model server answered with status 503: Loading model"},
      {"not found", {404, "nothing here"}, LocalModelError::httpStatus,
       "the local model server answered with status 404"},
      {"not json", {200, "<html>hi</html>"}, LocalModelError::badAnswer,
       "the local model server's answer is not valid JSON"},
      {"no list", {200, R"({"models":"x"})"}, LocalModelError::badAnswer, "the server at ADDR sent no model list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler refers to `c`, which outlives the server, as the server is gone at the end of
    // each round.
    ModelServer server([&](const ModelServer::Request&) { return c.response; });
    auto models = model.listModels(endpointOf(server.address()), seconds(5));
    ASSERT_FALSE(models);
    EXPECT_EQ(models.error().code, static_cast<int>(c.code));
    std::string expected = c.description;
    // The server's address is known only once it runs, so the table holds ADDR as a placeholder to
    // fill in here.
    if (auto at = expected.find("ADDR"); at != std::string::npos) expected.replace(at, 4, server.address());
    EXPECT_EQ(models.error().description, expected);
  }
}

TEST_F(CurlLocalModelTest, ChatRequestCarriesInstructionsInputAndTemperatureAlone) {
  ModelServer server(Script::normal);
  // The quotes and the two-byte letter must survive JSON escaping on the way out and decoding on
  // the way back.
  auto text = model.complete(endpointOf(server.address()), chat("hello \"world\" \xC3\xA9", 0.25), seconds(5));
  ASSERT_TRUE(text) << text.error().description;
  EXPECT_EQ(text.value(), ModelServer::polished("hello \"world\" \xC3\xA9"));

  auto requests = server.requests("/v1/chat/completions");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  Json body = requests[0].json();
  // The whole body is compared, so a field sent without being asked for, such as max_tokens, fails
  // the test. 0.25 is exact in binary, so comparing it for equality is sound.
  Json expected = {{"model", "test-model"},
                   {"messages", {{{"role", "system"}, {"content", "Rewrite politely."}},
                                 {{"role", "user"}, {"content", "hello \"world\" \xC3\xA9"}}}},
                   {"temperature", 0.25},
                   {"stream", false}};
  EXPECT_EQ(body, expected);
}

TEST_F(CurlLocalModelTest, WarmUpRequestAsksForOneTokenAndCachesThePrompt) {
  ModelServer server(Script::normal);
  // Built by hand and not with chat(), which would set a temperature; this request must leave that
  // field out.
  ChatRequest warm;
  warm.model = "test-model";
  warm.instructions = "Rewrite politely.";
  warm.maxTokens = 1;
  warm.cachePrompt = true;
  ASSERT_TRUE(model.complete(endpointOf(server.address()), warm, seconds(5)));
  Json body = server.requests("/v1/chat/completions").at(0).json();
  EXPECT_EQ(body["max_tokens"], 1);
  EXPECT_EQ(body["cache_prompt"], true);
  EXPECT_FALSE(body.contains("temperature"));
  // The input is empty here, yet the user message is still sent beside the system one.
  EXPECT_EQ(body["messages"].size(), 2u);
}

TEST_F(CurlLocalModelTest, EmptyInstructionsSendNoSystemMessage) {
  ModelServer server(Script::normal);
  ChatRequest r = chat("x");
  // Unlike an empty input, empty instructions drop their message altogether, leaving the user's as
  // the first.
  r.instructions = "";
  ASSERT_TRUE(model.complete(endpointOf(server.address()), r, seconds(5)));
  Json body = server.requests("/v1/chat/completions").at(0).json();
  ASSERT_EQ(body["messages"].size(), 1u);
  EXPECT_EQ(body["messages"][0]["role"], "user");
}

TEST_F(CurlLocalModelTest, ChatFailures) {
  struct Case {
    Script script;
    LocalModelError code;
    std::string description;
  };
  // One case for each stage that can fail: the status, the body, and no answer at all.
  const std::vector<Case> cases = {
      {Script::error, LocalModelError::httpStatus, "the local model server answered with status 500: model crashed"},
      {Script::malformed, LocalModelError::badAnswer, "the local model server's answer is not valid JSON"},
      {Script::silent, LocalModelError::timedOut, "the local model at ADDR did not answer within 1 second"},
  };
  for (const auto& c : cases) {
    ModelServer server(c.script);
    SCOPED_TRACE(server.address());
    // Only the silent server uses up the 0.5 s, so the short limit keeps the test quick.
    auto text = model.complete(endpointOf(server.address()), chat("x"), seconds(0.5));
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().code, static_cast<int>(c.code));
    std::string expected = c.description;
    if (auto at = expected.find("ADDR"); at != std::string::npos) expected.replace(at, 4, server.address());
    EXPECT_EQ(text.error().description, expected);
  }
}

TEST_F(CurlLocalModelTest, AnswersWithoutAMessage) {
  // These arrive with status 200, so the client has to find the fault in the body. An error object
  // is passed on with its message, and an array in place of an object gets the same description as
  // text that is not JSON.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"choices":[]})", "the local model server's answer holds no message"},
      {R"({"choices":[{"message":{"content":null}}]})", "the local model server's answer holds no message"},
      {R"({"error":{"message":"context too long"}})", "the local model failed: context too long"},
      {R"([1,2])", "the local model server's answer is not valid JSON"},
  };
  for (const auto& [body, description] : cases) {
    SCOPED_TRACE(body);
    // The handler takes its own copy of the body, under the same name, to answer with.
    ModelServer server([body = body](const ModelServer::Request&) { return ModelServer::Response{200, body}; });
    auto text = model.complete(endpointOf(server.address()), chat("x"), seconds(5));
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().description, description);
  }
}

TEST_F(CurlLocalModelTest, ReachesAServerOnAUnixSocket) {
  // Declared before the server so that it is destroyed after it: the socket lies in this
  // directory.
  testing::TempDir dir;
  ModelServer server(ModelServer::scripted(Script::normal), dir.path() + "/model.sock");
  // From here on the socket is used like any other endpoint, for listing and chat alike.
  auto endpoint = endpointOf(server.address());
  auto models = model.listModels(endpoint, seconds(5));
  ASSERT_TRUE(models) << models.error().description;
  auto text = model.complete(endpoint, chat("over a socket"), seconds(5));
  ASSERT_TRUE(text) << text.error().description;
  EXPECT_EQ(text.value(), ModelServer::polished("over a socket"));
}

TEST_F(CurlLocalModelTest, ProxySettingsOfTheEnvironmentAreIgnored) {
  ModelServer server(Script::normal);
  // A proxy that would refuse every connection: requests must go straight to the server.
  const std::string proxy = "http://127.0.0.1:" + std::to_string(ModelServer::closedPort());
  ::setenv("http_proxy", proxy.c_str(), 1);
  ::setenv("HTTP_PROXY", proxy.c_str(), 1);
  ::setenv("ALL_PROXY", proxy.c_str(), 1);
  auto text = model.complete(endpointOf(server.address()), chat("direct"), seconds(5));
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  ::unsetenv("ALL_PROXY");
  // Checked only once the variables are unset: a failing ASSERT leaves the test at once, and the
  // proxy would then stay set for the tests that follow in this process.
  ASSERT_TRUE(text) << text.error().description;
}

TEST_F(CurlLocalModelTest, RedirectsAreNotFollowed) {
  // Declared first because the redirecting server's handler refers to it. It would answer a chat
  // properly, so a followed redirect would show up as a success.
  ModelServer target(Script::normal);
  ModelServer redirecting([&](const ModelServer::Request&) {
    ModelServer::Response r{302, "{}"};
    r.headers = {"Location: " + target.address() + "/v1/chat/completions"};
    return r;
  });
  auto text = model.complete(endpointOf(redirecting.address()), chat("x"), seconds(5));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().description, "the local model server answered with status 302");
  // The error alone could hide a request that was sent on, so the target must have seen none.
  EXPECT_TRUE(target.requests().empty());
}

TEST_F(CurlLocalModelTest, SeveralRequestsAtOnce) {
  ModelServer server(Script::normal);
  const auto endpoint = endpointOf(server.address());
  std::vector<std::thread> threads;
  // Sized before the threads start: each writes its own element and the vector never grows, so no
  // lock is needed.
  std::vector<Result<std::string>> results(4, std::string());
  for (int i = 0; i < 4; ++i) {
    // `i` is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      // The four calls share one client. Inputs 1 and 3 are sent as "[slow] 1" and "[slow] 3", the
      // others as bare numbers.
      results[i] = model.complete(endpoint, chat(i % 2 ? "[slow] " + std::to_string(i) : std::to_string(i)), seconds(10));
    });
  }
  // The results may be read only after the joins, which also order the threads' writes before the
  // reads.
  for (auto& t : threads) t.join();
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(results[i]) << results[i].error().description;
    // Each input is different, so an answer handed to the wrong caller fails here.
    EXPECT_EQ(results[i].value(), ModelServer::polished(i % 2 ? "[slow] " + std::to_string(i) : std::to_string(i)));
  }
}

}  // namespace
}  // namespace orlin
