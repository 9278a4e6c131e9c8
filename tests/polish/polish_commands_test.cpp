/*
 * Runs the helper's polishing commands in-process, with a fake local model, fake platform services
 * and a virtual clock in place of the real ones. A test builds a helper through the fixture, hands
 * it a JSON command and reads the events it wrote from the captured output. Work that the command
 * leaves on the main loop moves on only while the test runs that loop, so checks made right after
 * a command show what was answered at once. Waiting for a later answer means running the loop
 * until the reply with the right id appears.
 */
#include "polish/polish_commands.h"

#include "app/helper.h"
#include "polish/local_polish.h"
#include "tests/polish/fake_local_model.h"
#include "tests/polish/loop_wait.h"
#include "tests/support/captured_output.h"
#include "tests/support/fake_platform.h"

#include <gtest/gtest.h>

namespace orlin {
namespace {

using testing::CapturedOutput;
using testing::FakeLocalModel;
using testing::runLoopUntil;

class PolishCommandsTest : public ::testing::Test {
 protected:
  PolishCommandsTest() {
    services.systemInfo = &systemInfo;
    services.permissionProbes = &probes;
    services.settingsOpener = &opener;
  }
  // Replaces the fixture's LocalPolish, which destroys the previous one. The helper keeps a raw
  // pointer and a reference to it, so a helper from an earlier call must be gone before the next
  // call; the loops below ensure this by holding the helper inside the loop body.
  std::unique_ptr<Helper> makeHelper(platform::LocalModel* localModel, const std::string& address) {
    LocalPolish::Options options;
    options.address = address;
    polish = std::make_unique<LocalPolish>(loop, localModel, options);
    auto helper = std::make_unique<Helper>(loop, services);
    LocalPolish* p = polish.get();
    helper->localPolishAvailability = [p] {
      // Read before the refresh starts, so the caller gets the word known so far and the new check
      // can only affect a later call.
      std::string word = p->lastKnownAvailability();
      p->refreshAvailability();
      return word;
    };
    addLocalPolishCommands(helper->commands(), *polish);
    return helper;
  }
  // Runs the loop until a reply with this id exists and returns the latest one. When the wait ends
  // without a reply, the result is a null Json.
  Json replyTo(const Json& rid) {
    Json found;
    runLoopUntil(loop, [&] {
      auto replies = output.replies(rid);
      if (replies.empty()) return false;
      found = replies.back();
      return true;
    });
    return found;
  }

  CapturedOutput output;
  // Declared before the loop, which is constructed from it.
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  MainLoop loop{clock};
  testing::FakeSystemInfo systemInfo;
  testing::FakePermissionProbes probes;
  testing::FakeSettingsOpener opener;
  PlatformServices services;
  FakeLocalModel model;
  // Declared after the loop and the model it points to, so it is destroyed before them.
  std::unique_ptr<LocalPolish> polish;
};

TEST_F(PolishCommandsTest, ReadyAndStatusCarryTheAvailabilityWord) {
  // "ready" and "status" answer at once with the last word known; the check they start in the
  // background gives the word of the next "status".
  struct Case {
    platform::LocalModel* model;
    std::string address;
    std::string atStart;
    std::string afterCheck;
  };
  const std::string refused = "unavailable: http://10.1.1.1:8080 is not on this machine";
  const std::vector<Case> cases = {
      {&model, "http://127.0.0.1:8080", "unavailable: checking the local model at http://127.0.0.1:8080",
       "available"},
      {&model, "http://10.1.1.1:8080", refused, refused},
      {nullptr, "http://127.0.0.1:8080", "unsupported", "unsupported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // The counts below are exact, so events of the previous case must not remain.
    output.clear();
    auto helper = makeHelper(c.model, c.address);
    helper->boot();
    helper->handle({{"cmd", "status"}, {"rid", 1}});
    // An unknown command still gets a reply, which makes it a marker for the order: its id 2 must
    // follow the status reply with id 1.
    helper->handle({{"cmd", "nope"}, {"rid", 2}});
    auto ready = output.events("ready");
    ASSERT_EQ(ready.size(), 1u);
    // rfind(word, 0) == 0 is a prefix test, so the table may leave out the end of a long word.
    EXPECT_EQ(ready[0]["localPolish"].get<std::string>().rfind(c.atStart, 0), 0u) << ready[0]["localPolish"];
    // Answered before the handler returned, and in order.
    auto replies = output.events("reply");
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0]["id"], 1);
    EXPECT_EQ(replies[0]["localPolish"].get<std::string>().rfind(c.atStart, 0), 0u) << replies[0];
    EXPECT_TRUE(runLoopUntil(loop, [&] {
      // Asks again on each pass, since a status both reports the last word and starts the next
      // check. Id 3 is reused, hence back() for the newest reply.
      helper->handle({{"cmd", "status"}, {"rid", 3}});
      return output.replies(3).back()["localPolish"].get<std::string>().rfind(c.afterCheck, 0) == 0;
    }));
  }
}

TEST_F(PolishCommandsTest, PolishLocalRepliesTextErrorAndMs) {
  auto helper = makeHelper(&model, "http://127.0.0.1:8080");
  // Holds back the completion for this input until release(), which leaves time to move the clock
  // while the request is in flight.
  model.held = {"some text"};
  helper->handle({{"cmd", "polishLocal"}, {"rid", "p1"}, {"instructions", "Be brief."}, {"input", "some text"},
                  {"temperature", 0.7}});
  // The request starts once the background availability check has answered on the loop.
  ASSERT_TRUE(runLoopUntil(loop, [&] { return model.completeCalls().size() >= 1; }));
  // 0.042 seconds pass on the virtual clock between start and answer, so the reply must say
  // exactly 42 ms.
  loop.advance(0.042);
  model.release("some text");
  Json reply = replyTo("p1");
  EXPECT_EQ(reply["text"], "polished: some text");
  EXPECT_TRUE(reply["error"].is_null());
  EXPECT_EQ(reply["ms"], 42);
  const auto request = model.completeCalls().at(0).request;
  EXPECT_EQ(request.instructions, "Be brief.");
  EXPECT_EQ(request.temperature, 0.7);
}

TEST_F(PolishCommandsTest, PolishLocalDefaultsForMissingOrWrongFields) {
  auto helper = makeHelper(&model, "http://127.0.0.1:8080");
  // The instructions have the wrong type, the temperature is a string and the input is absent;
  // they fall back to "", 0.0 and "" instead of failing the command.
  helper->handle({{"cmd", "polishLocal"}, {"rid", 2}, {"instructions", 5}, {"temperature", "hot"}});
  Json reply = replyTo(2);
  EXPECT_EQ(reply["text"], "polished: ");
  const auto request = model.completeCalls().at(0).request;
  EXPECT_EQ(request.instructions, "");
  EXPECT_EQ(request.input, "");
  EXPECT_EQ(request.temperature, 0.0);
}

TEST_F(PolishCommandsTest, PolishLocalErrorRepliesNullTextAndZeroMs) {
  struct Case {
    platform::LocalModel* model;
    std::string address;
    std::string error;
  };
  // Keyed by the input "x", so it matters only in the last case, where the request gets as far as
  // the model.
  model.answers.emplace("x", PlatformError{"orlin.polish", 4, "the local model server's answer is not valid JSON"});
  const std::vector<Case> cases = {
      {nullptr, "http://127.0.0.1:8080", "unsupported"},
      {&model, "http://example.com", "unavailable"},
      {&model, "http://127.0.0.1:8080", "the local model server's answer is not valid JSON"},
  };
  int rid = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto helper = makeHelper(c.model, c.address);
    helper->handle({{"cmd", "polishLocal"}, {"rid", rid}, {"input", "x"}});
    // Waits for the id just sent, then moves on, so that replies of earlier cases, still in the
    // output, are not mistaken for this one.
    Json reply = replyTo(rid++);
    EXPECT_TRUE(reply["text"].is_null());
    EXPECT_EQ(reply["error"], c.error);
    EXPECT_EQ(reply["ms"], 0);
  }
}

TEST_F(PolishCommandsTest, PrewarmAlwaysRepliesOkAtOnce) {
  FakeLocalModel empty;
  empty.models = std::vector<std::string>{};
  // A usable model, a server without models, a refused address and no model at all: the reply is
  // the same for the four.
  const std::vector<std::pair<platform::LocalModel*, std::string>> cases = {
      {&model, "http://127.0.0.1:8080"}, {&empty, "http://127.0.0.1:8080"},
      {&model, "http://10.0.0.1:8080"},  {nullptr, "http://127.0.0.1:8080"}};
  int rid = 20;
  for (const auto& [m, address] : cases) {
    auto helper = makeHelper(m, address);
    helper->handle({{"cmd", "prewarm"}, {"rid", rid}, {"instructions", "x"}});
    auto replies = output.replies(rid++);  // before the loop runs anything
    ASSERT_EQ(replies.size(), 1u) << address;
    EXPECT_EQ(replies[0]["ok"], true);
  }
}

}  // namespace
}  // namespace orlin
