// The accessibility probe asks the session bus without starting the accessibility bus: a
// question has no side effects. The request, like a prompt, starts it and turns it on.
#include "platform/linux/linux_permission_probes.h"
#include "tests/support/helper_process.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>
// X headers after gtest: their macros (None, Bool) clash with gtest's names.
#include "tests/desktop/x11_test_support.h"

#include <atomic>
#include <chrono>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orlin::testing {
namespace {

TEST(X11Probes, TheAccessibilityProbeStartsNoService) {
  XServer x({.windowManager = false, .sessionBus = true});
  ASSERT_TRUE(x.ok()) << x.error();
  x.exportToThisProcess();
  auto hasOwner = [&] {
    return runOutput({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"},
                     x.env());
  };
  auto before = hasOwner();
  ASSERT_TRUE(before);
  ASSERT_NE(before->find("boolean false"), std::string::npos) << *before;
  platform::LinuxPermissionProbes probes;
  EXPECT_FALSE(probes.accessibility());
  auto after = hasOwner();
  ASSERT_TRUE(after);
  EXPECT_NE(after->find("boolean false"), std::string::npos) << *after;
}

// Through the built helper, on a desktop whose accessibility bus is activated only on request
// (at-spi2-core's service file on a private session bus).
TEST(X11Probes, TheAccessibilityRequestStartsTheBusAndTurnsItOn) {
  XServer x({.windowManager = false, .sessionBus = true});
  ASSERT_TRUE(x.ok()) << x.error();
  auto busCall = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"dbus-send", "--session", "--print-reply"});
    return runOutput(args, x.env()).value_or("no answer");
  };
  auto busRuns = [&] {
    return busCall({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                    "string:org.a11y.Bus"})
               .find("boolean true") != std::string::npos;
  };
  HelperProcess helper(x.env());
  auto ready = helper.waitForEvent("ready", 20);
  ASSERT_TRUE(ready);
  EXPECT_EQ((*ready)["permissions"]["accessibility"], false);
  auto asked = helper.request({{"cmd", "permissions"}}, "p1", 20);
  ASSERT_TRUE(asked);
  EXPECT_EQ((*asked)["permissions"]["accessibility"], false);
  EXPECT_FALSE(busRuns()) << "a question started the accessibility bus";

  auto granted = helper.request({{"cmd", "requestAccessibility"}}, "r", 20);
  ASSERT_TRUE(granted);
  EXPECT_EQ((*granted)["granted"], true);
  EXPECT_TRUE(busRuns());
  EXPECT_NE(busCall({"--dest=org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Get",
                     "string:org.a11y.Status", "string:IsEnabled"})
                .find("boolean true"),
            std::string::npos);
  auto after = helper.request({{"cmd", "permissions"}}, "p2", 20);
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["permissions"]["accessibility"], true);
  helper.send({{"cmd", "quit"}});
  EXPECT_EQ(helper.wait(20), 0);
}

// A session bus that accepts connections and never answers them.
class SilentBus {
 public:
  explicit SilentBus(const std::string& path) : path_(path) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ok_ = bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listener_, 16) == 0;
    thread_ = std::thread([this] {
      while (!stop_) {
        const int client = accept(listener_, nullptr, nullptr);
        if (client >= 0) clients_.push_back(client);
      }
    });
  }
  ~SilentBus() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    for (int c : clients_) close(c);
    close(listener_);
    unlink(path_.c_str());
  }
  bool ok() const { return ok_; }
  std::string address() const { return "unix:path=" + path_; }

 private:
  std::string path_;
  int listener_ = -1;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::vector<int> clients_;  // the accepting thread only, until it is joined
  std::thread thread_;
};

// The helper asks the session bus at start and for every permission snapshot: a bus that never
// answers costs a bounded wait and counts as no accessibility.
TEST(X11Probes, ASilentSessionBusDelaysNothingForLong) {
  XServer x({.windowManager = false});
  ASSERT_TRUE(x.ok()) << x.error();
  TempDir dir;
  SilentBus bus(dir.path() + "/bus");
  ASSERT_TRUE(bus.ok());
  auto env = x.env();
  env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  using Clock = std::chrono::steady_clock;
  auto secondsSince = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
  const auto started = Clock::now();
  HelperProcess helper(env);
  auto ready = helper.waitForEvent("ready", 10);
  ASSERT_TRUE(ready);
  EXPECT_LT(secondsSince(started), 2.0);
  EXPECT_EQ((*ready)["permissions"]["accessibility"], false);
  struct Case {
    const char* cmd;
    const char* field;
  };
  for (const Case& c : {Case{"requestAccessibility", "granted"}, Case{"permissions", "permissions"},
                        Case{"status", "permissions"}, Case{"requestAccessibility", "granted"}}) {
    SCOPED_TRACE(c.cmd);
    const auto asked = Clock::now();
    auto reply = helper.request({{"cmd", c.cmd}}, c.cmd, 10);
    ASSERT_TRUE(reply) << helper.stderrText();
    EXPECT_LT(secondsSince(asked), 2.0);
    const Json& answer = (*reply)[c.field];
    EXPECT_EQ(answer.is_object() ? answer["accessibility"] : answer, false) << reply->dump();
  }
  helper.send({{"cmd", "quit"}});
  EXPECT_EQ(helper.wait(10), 0);
}

}  // namespace
}  // namespace orlin::testing
