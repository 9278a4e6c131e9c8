// The controller with in-memory fakes, in virtual time: the ground of the tests of its commands,
// the dictation session, the shortcut actions and the subsystems' commands.
#pragma once

#include "app/helper.h"
#include "audio/devices.h"
#include "tests/support/captured_output.h"
#include "tests/support/fake_platform.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orlin::testing {

class ControllerFixture : public ::testing::Test {
 protected:
  // Makes the controller on the fakes below; `more` adds further services (audio, …) first.
  void makeHelper(const std::function<void(PlatformServices&)>& more = {}) {
    MainLoop::setShared(&loop);
    PlatformServices services;
    services.systemInfo = &systemInfo;
    services.permissionProbes = &probes;
    services.settingsOpener = &opener;
    if (more) more(services);
    helper = std::make_unique<Helper>(loop, services);
    helper->exitProcess = [this](int status) { exits.push_back(status); };
  }
  void TearDown() override {
    helper.reset();
    Devices::setPlatform(nullptr);
    MainLoop::setShared(nullptr);
  }

  // Sends `command` with `rid`, runs what falls due, and returns the last reply to it (null: none).
  Json handle(Json command, const Json& rid = "r") {
    command["rid"] = rid;
    helper->handle(command);
    loop.runUntilIdle();
    auto replies = out.replies(rid);
    return replies.empty() ? Json() : replies.back();
  }
  // The same, for a command that must have exactly one reply.
  Json handleOnce(Json command, const Json& rid) {
    const std::string sent = command.dump();
    Json reply = handle(std::move(command), rid);
    EXPECT_EQ(out.replies(rid).size(), 1u) << sent;
    return reply;
  }
  // The names of the events written so far.
  std::vector<std::string> names() {
    std::vector<std::string> n;
    for (auto& e : out.events()) n.push_back(e["event"]);
    return n;
  }

  CapturedOutput out;
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  MainLoop loop{clock};
  FakeSystemInfo systemInfo;
  FakePermissionProbes probes;
  FakeSettingsOpener opener;
  std::unique_ptr<Helper> helper;
  std::vector<int> exits;  // statuses the controller asked to exit with
};

}  // namespace orlin::testing
