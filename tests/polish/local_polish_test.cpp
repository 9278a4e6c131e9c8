#include "polish/local_polish.h"

#include "tests/polish/fake_local_model.h"
#include "tests/polish/loop_wait.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orlin {
namespace {

using testing::FakeLocalModel;
using testing::runLoopUntil;

struct Answer {
  std::optional<std::string> text;
  std::optional<std::string> error;
  int64_t ms = -1;
  std::thread::id thread;
};

class LocalPolishTest : public ::testing::Test {
 protected:
  LocalPolish::Options options(const std::string& address = "http://127.0.0.1:8080") {
    LocalPolish::Options o;
    o.address = address;
    return o;
  }
  LocalPolish::Completion into(std::vector<Answer>& answers) {
    return [&answers](std::optional<std::string> text, std::optional<std::string> error, int64_t ms) {
      answers.push_back({std::move(text), std::move(error), ms, std::this_thread::get_id()});
    };
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  MainLoop loop{clock};
  FakeLocalModel model;
};

TEST_F(LocalPolishTest, WithoutHttpClientEverythingIsUnsupported) {
  LocalPolish polish(loop, nullptr, options());
  EXPECT_EQ(polish.availability(), "unsupported");
  std::vector<Answer> answers;
  polish.run("i", "x", 0, into(answers));
  ASSERT_EQ(answers.size(), 1u);  // at once, on the caller's thread
  EXPECT_EQ(answers[0].text, std::nullopt);
  EXPECT_EQ(answers[0].error, "unsupported");
  EXPECT_EQ(answers[0].ms, 0);
  polish.prewarm("i");
  EXPECT_EQ(loop.runUntilIdle(), 0u);
  EXPECT_EQ(polish.warmInstructions(), std::nullopt);
}

TEST_F(LocalPolishTest, AvailabilityWords) {
  struct Case {
    std::string name;
    Result<std::vector<std::string>> models;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"one model", std::vector<std::string>{"m"}, "available"},
      {"several", std::vector<std::string>{"a", "b"}, "available"},
      {"none loaded", std::vector<std::string>{}, "unavailable: no model loaded at http://127.0.0.1:8080"},
      {"no server",
       PlatformError{"orlin.polish", static_cast<int>(platform::LocalModelError::noServer),
                     "no server at http://127.0.0.1:8080"},
       "unavailable: no server at http://127.0.0.1:8080"},
      {"loading",
       PlatformError{"orlin.polish", static_cast<int>(platform::LocalModelError::httpStatus),
                     "the local model server answered with status 503: Loading model"},
       "unavailable: the local model server answered with status 503: Loading model"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model.models = c.models;
    LocalPolish polish(loop, &model, options());
    EXPECT_EQ(polish.availability(), c.expected);
  }
}

TEST_F(LocalPolishTest, AvailabilityIsAskedAfreshEveryTime) {
  LocalPolish polish(loop, &model, options());
  EXPECT_EQ(polish.availability(), "available");
  model.models = std::vector<std::string>{};
  EXPECT_EQ(polish.availability(), "unavailable: no model loaded at http://127.0.0.1:8080");
  EXPECT_EQ(model.listCalls().size(), 2u);
}

TEST_F(LocalPolishTest, NonLocalAddressIsRefusedBeforeAnyCall) {
  LocalPolish polish(loop, &model, options("http://192.168.1.20:8080"));
  EXPECT_EQ(polish.availability(),
            "unavailable: http://192.168.1.20:8080 is not on this machine; text is only sent to the loopback "
            "address or a Unix socket");
  std::vector<Answer> answers;
  polish.run("i", "secret text", 0, into(answers));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].error, "unavailable");
  EXPECT_EQ(answers[0].ms, 0);
  polish.prewarm("i");
  EXPECT_TRUE(model.listCalls().empty());
  EXPECT_TRUE(model.completeCalls().empty());
}

TEST_F(LocalPolishTest, UnavailableModelAnswersOnceTheCheckIsDone) {
  model.models = std::vector<std::string>{};
  LocalPolish polish(loop, &model, options());
  std::vector<Answer> answers;
  polish.run("i", "x", 0.5, into(answers));
  EXPECT_TRUE(answers.empty());  // the check runs in the background
  ASSERT_TRUE(runLoopUntil(loop, [&] { return !answers.empty(); }));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].thread, std::this_thread::get_id());
  EXPECT_EQ(answers[0].text, std::nullopt);
  EXPECT_EQ(answers[0].error, "unavailable");
  EXPECT_EQ(answers[0].ms, 0);
  EXPECT_TRUE(model.completeCalls().empty());
}

TEST_F(LocalPolishTest, SuccessfulRunAnswersOnTheLoopWithItsDuration) {
  model.held = {"hello"};
  LocalPolish polish(loop, &model, options());
  std::vector<Answer> answers;
  polish.run("Fix the grammar.", "hello", 0.3, into(answers));
  EXPECT_TRUE(answers.empty());
  // The request starts once the background availability check has answered on the loop.
  ASSERT_TRUE(runLoopUntil(loop, [&] { return model.completeCalls().size() >= 1; }));
  loop.advance(0.25);
  model.release("hello");
  ASSERT_TRUE(runLoopUntil(loop, [&] { return !answers.empty(); }));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].text, "polished: hello");
  EXPECT_EQ(answers[0].error, std::nullopt);
  EXPECT_EQ(answers[0].ms, 250);
  EXPECT_EQ(answers[0].thread, std::this_thread::get_id());

  const auto calls = model.completeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].request.model, "fake-model");
  EXPECT_EQ(calls[0].request.instructions, "Fix the grammar.");
  EXPECT_EQ(calls[0].request.input, "hello");
  EXPECT_EQ(calls[0].request.temperature, 0.3);
  EXPECT_EQ(calls[0].request.maxTokens, std::nullopt);
  EXPECT_FALSE(calls[0].request.cachePrompt);
  EXPECT_EQ(calls[0].endpoint.baseUrl, "http://127.0.0.1:8080/v1");
}

TEST_F(LocalPolishTest, ConfiguredModelNameIsUsed) {
  auto o = options();
  o.model = "llama-3.2-3b";
  model.models = std::vector<std::string>{"other", "llama-3.2-3b"};
  LocalPolish polish(loop, &model, o);
  std::vector<Answer> answers;
  polish.run("", "x", 0, into(answers));
  ASSERT_TRUE(runLoopUntil(loop, [&] { return !answers.empty(); }));
  EXPECT_EQ(model.completeCalls().at(0).request.model, "llama-3.2-3b");
}

TEST_F(LocalPolishTest, FailedRunReportsTheDescriptionAndZeroMs) {
  model.answers.emplace("boom", PlatformError{"orlin.polish", 3, "the local model server answered with status 500: oops"});
  LocalPolish polish(loop, &model, options());
  std::vector<Answer> answers;
  polish.run("i", "boom", 0, into(answers));
  ASSERT_TRUE(runLoopUntil(loop, [&] { return !answers.empty(); }));
  EXPECT_EQ(answers[0].text, std::nullopt);
  EXPECT_EQ(answers[0].error, "the local model server answered with status 500: oops");
  EXPECT_EQ(answers[0].ms, 0);
}

TEST_F(LocalPolishTest, RequestsInFlightAnswerInAnyOrder) {
  model.held = {"first", "second"};
  LocalPolish polish(loop, &model, options());
  std::vector<Answer> answers;
  polish.run("i", "first", 0, into(answers));
  polish.run("i", "second", 0, into(answers));
  // The request starts once the background availability check has answered on the loop.
  ASSERT_TRUE(runLoopUntil(loop, [&] { return model.completeCalls().size() >= 2; }));
  model.release("second");
  ASSERT_TRUE(runLoopUntil(loop, [&] { return answers.size() == 1; }));
  EXPECT_EQ(answers[0].text, "polished: second");
  model.release("first");
  ASSERT_TRUE(runLoopUntil(loop, [&] { return answers.size() == 2; }));
  EXPECT_EQ(answers[1].text, "polished: first");
}

TEST_F(LocalPolishTest, PrewarmSendsTheInstructionsOnceAndIsReplaced) {
  LocalPolish polish(loop, &model, options());
  polish.prewarm("You polish text.");
  ASSERT_TRUE(runLoopUntil(loop, [&] { return polish.warmInstructions().has_value(); }));
  EXPECT_EQ(polish.warmInstructions(), "You polish text.");
  ASSERT_TRUE(model.waitForRequests(1));
  const auto warm = model.completeCalls().at(0).request;
  EXPECT_EQ(warm.instructions, "You polish text.");
  EXPECT_EQ(warm.input, "");
  EXPECT_EQ(warm.maxTokens, 1);
  EXPECT_TRUE(warm.cachePrompt);
  EXPECT_EQ(warm.model, "fake-model");

  polish.prewarm("Other instructions.");
  ASSERT_TRUE(runLoopUntil(loop, [&] { return polish.warmInstructions() == "Other instructions."; }));
  ASSERT_TRUE(model.waitForRequests(2));

  // The warm session is not used by a run.
  std::vector<Answer> answers;
  polish.run("Run instructions.", "x", 0, into(answers));
  ASSERT_TRUE(runLoopUntil(loop, [&] { return !answers.empty(); }));
  EXPECT_EQ(model.completeCalls().at(2).request.instructions, "Run instructions.");
}

TEST_F(LocalPolishTest, PrewarmDoesNothingWhenUnavailable) {
  model.models = std::vector<std::string>{};
  {
    LocalPolish polish(loop, &model, options());
    polish.prewarm("i");
  }  // waits for the background check
  loop.runUntilIdle();
  EXPECT_EQ(model.listCalls().size(), 1u);
  EXPECT_TRUE(model.completeCalls().empty());
}

TEST_F(LocalPolishTest, CompletionsAfterDestructionAreDropped) {
  std::vector<Answer> answers;
  model.held = {"x"};
  {
    LocalPolish polish(loop, &model, options());
    polish.run("i", "x", 0, into(answers));
    ASSERT_TRUE(runLoopUntil(loop, [&] { return model.completeCalls().size() == 1; }));
    model.release("x");
  }
  loop.runUntilIdle();
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(model.completeCalls().size(), 1u);
}

TEST_F(LocalPolishTest, AvailabilityChecksRunInTheBackgroundAndShareOneAnswer) {
  LocalPolish polish(loop, &model, options());
  std::vector<std::string> words;
  for (int i = 0; i < 5; ++i) polish.checkAvailability([&](std::string word) { words.push_back(std::move(word)); });
  EXPECT_TRUE(words.empty());
  ASSERT_TRUE(runLoopUntil(loop, [&] { return words.size() == 5; }));
  EXPECT_EQ(words, std::vector<std::string>(5, "available"));
  EXPECT_EQ(model.listCalls().size(), 1u);

  // A later check asks afresh.
  model.models = std::vector<std::string>{};
  polish.checkAvailability([&](std::string word) { words.push_back(std::move(word)); });
  ASSERT_TRUE(runLoopUntil(loop, [&] { return words.size() == 6; }));
  EXPECT_EQ(words.back(), "unavailable: no model loaded at http://127.0.0.1:8080");
  EXPECT_EQ(model.listCalls().size(), 2u);
  EXPECT_EQ(polish.lastKnownAvailability(), "unavailable: no model loaded at http://127.0.0.1:8080");

  LocalPolish unsupported(loop, nullptr, options());
  unsupported.checkAvailability([&](std::string word) { words.push_back(std::move(word)); });
  EXPECT_EQ(words.back(), "unsupported");  // nothing to ask: at once
  EXPECT_EQ(unsupported.lastKnownAvailability(), "unsupported");
}

// At start the first check is waited for, within its bound: a server that answers is
// "available" at once; one that is slower leaves "checking" until its answer comes.
TEST_F(LocalPolishTest, TheFirstCheckIsWaitedForWithinItsBound) {
  LocalPolish polish(loop, &model, options());
  polish.settleFirstCheck(std::chrono::milliseconds(5000));
  EXPECT_EQ(polish.lastKnownAvailability(), "available");
  EXPECT_EQ(model.listCalls().size(), 1u);
  polish.settleFirstCheck(std::chrono::milliseconds(5000));  // only the first
  EXPECT_EQ(model.listCalls().size(), 1u);

  FakeLocalModel slow;
  slow.holdModels = true;
  LocalPolish late(loop, &slow, options());
  late.settleFirstCheck(std::chrono::milliseconds(20));
  EXPECT_EQ(late.lastKnownAvailability(), "unavailable: checking the local model at http://127.0.0.1:8080");
  slow.releaseModels();
  ASSERT_TRUE(runLoopUntil(loop, [&] { return late.lastKnownAvailability() == "available"; }));
  loop.runUntilIdle();
}

TEST(LocalPolishOptions, ReadFromTheEnvironment) {
  ::unsetenv("ORLIN_LOCAL_MODEL_URL");
  ::unsetenv("ORLIN_LOCAL_MODEL");
  ::unsetenv("ORLIN_LOCAL_MODEL_TIMEOUT");
  auto defaults = LocalPolish::Options::fromEnvironment();
  EXPECT_EQ(defaults.address, "http://127.0.0.1:8080");
  EXPECT_EQ(defaults.model, "");
  EXPECT_EQ(defaults.requestTimeout, seconds(120));

  ::setenv("ORLIN_LOCAL_MODEL_URL", "unix:/run/llama.sock", 1);
  ::setenv("ORLIN_LOCAL_MODEL", "qwen2.5-1.5b", 1);
  ::setenv("ORLIN_LOCAL_MODEL_TIMEOUT", "30", 1);
  auto set = LocalPolish::Options::fromEnvironment();
  EXPECT_EQ(set.address, "unix:/run/llama.sock");
  EXPECT_EQ(set.model, "qwen2.5-1.5b");
  EXPECT_EQ(set.requestTimeout, seconds(30));

  for (const char* bad : {"abc", "-5", "0", "nan", "inf", "12s"}) {
    ::setenv("ORLIN_LOCAL_MODEL_TIMEOUT", bad, 1);
    EXPECT_EQ(LocalPolish::Options::fromEnvironment().requestTimeout, seconds(120)) << bad;
  }
  ::setenv("ORLIN_LOCAL_MODEL_URL", "", 1);
  EXPECT_EQ(LocalPolish::Options::fromEnvironment().address, "http://127.0.0.1:8080");
  ::unsetenv("ORLIN_LOCAL_MODEL_URL");
  ::unsetenv("ORLIN_LOCAL_MODEL");
  ::unsetenv("ORLIN_LOCAL_MODEL_TIMEOUT");
}

}  // namespace
}  // namespace orlin
