// The trigger socket of the built helper on a Wayland session without the shortcuts portal:
// `orlin-helper trigger` acting as the action's shortcut, requests the helper refuses (another
// user, malformed lines, unknown actions), and the socket's place in the runtime directory.
#include "tests/support/helper_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace orlin::testing {
namespace {

struct Outcome {
  int status = -1;
  std::string error;  // what it wrote on standard error
};

// Runs `orlin-helper trigger ARGS...`, as the user nobody when `asNobody`.
Outcome runTrigger(const std::vector<std::string>& args, const std::string& runtimeDir, bool asNobody = false) {
  std::vector<std::string> argv;
  if (asNobody) argv = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  argv.push_back(ORLIN_HELPER_BINARY);
  argv.push_back("trigger");
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess::Options options;
  options.env = {{"XDG_RUNTIME_DIR", runtimeDir}};
  options.pipeStderr = true;
  ChildProcess p(argv, options);
  Outcome out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buffer[1024];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{p.stderrFd(), POLLIN, 0};
    if (poll(&pfd, 1, 100) <= 0) continue;
    const ssize_t n = read(p.stderrFd(), buffer, sizeof buffer);
    if (n <= 0) break;
    out.error.append(buffer, static_cast<size_t>(n));
  }
  out.status = p.wait(10);
  return out;
}

// One raw request on the socket; the reply line ("" when the helper closed without one).
std::string rawRequest(const std::string& path, const std::string& bytes) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return "(no connection)";
  }
  (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string reply;
  char c;
  pollfd pfd{fd, POLLIN, 0};
  while (poll(&pfd, 1, 5000) > 0 && read(fd, &c, 1) == 1 && c != '\n') reply += c;
  close(fd);
  return reply;
}

struct TriggerSocket : ::testing::Test {
  TempDir dir;
  std::string runtime = dir.path() + "/runtime";
  std::string socketPath = runtime + "/orlin-helper-trigger.sock";
  std::unique_ptr<HelperProcess> helper;

  void SetUp() override { mkdir(runtime.c_str(), 0700); }
  // A helper on a Wayland session without a session bus, so without the shortcuts portal, and
  // without an audio server.
  void startHelper() {
    helper = std::make_unique<HelperProcess>(
        std::map<std::string, std::string>{{"XDG_SESSION_TYPE", "wayland"},
                                           {"XDG_RUNTIME_DIR", runtime},
                                           {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.path() + "/no-bus"},
                                           {"PULSE_SERVER", "unix:" + dir.path() + "/no-pulse"}},
        std::vector<std::string>{"DISPLAY", "WAYLAND_DISPLAY"});
    ASSERT_TRUE(helper->waitForEvent("ready", 20));
  }
  Json configure() {
    auto reply = helper->request({{"cmd", "configure"},
                                  {"hotkeys", {{"handsFree", {"ctrl", "space"}}}},
                                  {"custom", {{"my notes", {"cmd", "opt", "n"}}}}},
                                 "c", 20);
    EXPECT_TRUE(reply);
    return reply.value_or(Json());
  }
  // Whether the helper writes `event` within `seconds`.
  bool eventComes(const std::string& event, double seconds) {
    return helper->waitFor([&](const Json& e) { return e.value("event", "") == event; }, seconds).has_value();
  }
};

TEST_F(TriggerSocket, TriggersActAsTheirShortcuts) {
  startHelper();
  Json reply = configure();
  EXPECT_EQ(reply["hotkeysRunning"], true);
  EXPECT_EQ(reply["listenOnly"], true);
  struct stat st {};
  ASSERT_EQ(lstat(socketPath.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The hands-free shortcut starts a recording, which finds no microphone here.
  Outcome press = runTrigger({"handsFree", "press"}, runtime);
  EXPECT_EQ(press.status, 0) << press.error;
  EXPECT_EQ(press.error, "");
  auto error = helper->waitForEvent("error", 10);
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)["reason"], "no-device");
  EXPECT_EQ(runTrigger({"handsFree", "release"}, runtime).status, 0);
  EXPECT_EQ(runTrigger({"my notes", "press"}, runtime).status, 0);
  auto hotkey = helper->waitForEvent("hotkey", 10);
  ASSERT_TRUE(hotkey);
  EXPECT_EQ((*hotkey)["id"], "my notes");

  auto status = helper->request({{"cmd", "status"}}, "s", 20);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["hotkeysRunning"], true);
  EXPECT_EQ((*status)["listenOnly"], true);

  // Turning the shortcuts off closes the socket; the trigger then finds no helper.
  helper->request({{"cmd", "configure"}, {"hotkeysEnabled", false}}, "off", 20);
  EXPECT_NE(lstat(socketPath.c_str(), &st), 0);
  Outcome none = runTrigger({"handsFree", "press"}, runtime);
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.error.find("no helper is listening"), std::string::npos) << none.error;
  EXPECT_EQ(std::count(none.error.begin(), none.error.end(), '\n'), 1) << none.error;
}

TEST_F(TriggerSocket, WrongCommandLinesAndUnknownActionsFailWithOneLine) {
  startHelper();
  configure();
  const std::vector<std::pair<std::vector<std::string>, int>> cases = {
      {{"pushToTalk", "press"}, 2},  // not bound by "configure"
      {{"handsFree", "hold"}, 2},
      {{"handsFree"}, 2},
      {{"hands\nFree", "press"}, 2},
      {{"handsFree", "press", "again"}, 2},
  };
  for (const auto& [args, expected] : cases) {
    Outcome o = runTrigger(args, runtime);
    EXPECT_EQ(o.status, expected) << args[0];
    EXPECT_EQ(std::count(o.error.begin(), o.error.end(), '\n'), 1) << o.error;
    EXPECT_EQ(o.error.back(), '\n');
    EXPECT_EQ(o.error.rfind("orlin-helper trigger: ", 0), 0u) << o.error;
  }
  EXPECT_FALSE(eventComes("error", 0.5));  // nothing was triggered
}

TEST_F(TriggerSocket, MalformedRequestsAreRefusedAndTheHelperKeepsServing) {
  startHelper();
  configure();
  // A connection that says nothing does not hold up the others.
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, socketPath.c_str(), sizeof a.sun_path - 1);
  const int silent = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

  EXPECT_EQ(rawRequest(socketPath, "press nothing\n"), "unknown action");
  EXPECT_EQ(rawRequest(socketPath, "jump handsFree\n"), "bad request");
  EXPECT_EQ(rawRequest(socketPath, "press\n"), "bad request");
  EXPECT_EQ(rawRequest(socketPath, "press handsFree"), "");  // no line: closed unanswered
  EXPECT_EQ(rawRequest(socketPath, std::string(4096, 'x')), "bad request");
  EXPECT_EQ(rawRequest(socketPath, std::string("press hands\0Free\n", 17)), "unknown action");
  EXPECT_EQ(rawRequest(socketPath, "press \xff\xfe\n"), "unknown action");
  EXPECT_FALSE(eventComes("error", 0.3));

  // The silent connection is closed after its time.
  pollfd pfd{silent, POLLIN, 0};
  char c;
  ASSERT_EQ(poll(&pfd, 1, 10000), 1);
  EXPECT_EQ(read(silent, &c, 1), 0);
  close(silent);

  EXPECT_EQ(rawRequest(socketPath, "release handsFree\npress handsFree\n"), "ok");
  auto status = helper->request({{"cmd", "status"}}, "s", 20);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["hotkeysRunning"], true);
}

// Eight idle connections (as many as are served at once) never hold out a real press: it arrives
// at once, and the longest-waiting idle connection is the one closed for it.
TEST_F(TriggerSocket, IdleConnectionsNeverDelayARealPress) {
  startHelper();
  configure();
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, socketPath.c_str(), sizeof a.sun_path - 1);
  std::vector<int> idle;
  for (int i = 0; i < 8; ++i) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    idle.push_back(fd);
  }
  Outcome press = runTrigger({"handsFree", "press"}, runtime);
  EXPECT_EQ(press.status, 0) << press.error;
  auto error = helper->waitForEvent("error", 10);
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)["reason"], "no-device");
  // The first idle connection made room and was closed unanswered; the last one still waits.
  char c;
  pollfd first{idle.front(), POLLIN, 0};
  ASSERT_EQ(poll(&first, 1, 0), 1);
  EXPECT_EQ(read(idle.front(), &c, 1), 0);
  pollfd last{idle.back(), POLLIN, 0};
  EXPECT_EQ(poll(&last, 1, 0), 0);
  for (int fd : idle) close(fd);
}

TEST_F(TriggerSocket, AnotherUserIsRefused) {
  startHelper();
  configure();
  // Even when the socket is opened up to everybody, the helper answers only its own user.
  chmod(dir.path().c_str(), 0711);
  chmod(runtime.c_str(), 0711);
  chmod(socketPath.c_str(), 0666);
  Outcome o = runTrigger({"handsFree", "press"}, runtime, /*asNobody=*/true);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.error.find("refused"), std::string::npos) << o.error;
  EXPECT_FALSE(eventComes("error", 1.0));  // no recording was tried
  EXPECT_NE(helper->stderrText().find("was refused"), std::string::npos);
  // The helper's own user still gets through.
  EXPECT_EQ(runTrigger({"handsFree", "press"}, runtime).status, 0);
  EXPECT_TRUE(eventComes("error", 10));
}

TEST_F(TriggerSocket, ALeftOverSocketIsReplacedAndAnythingElseLeftAlone) {
  // A socket left by a helper that is gone.
  {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, socketPath.c_str(), sizeof a.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(fd);
  }
  startHelper();
  EXPECT_EQ(configure()["hotkeysRunning"], true);
  EXPECT_EQ(rawRequest(socketPath, "press handsFree\n"), "ok");

  // A second helper does not take the socket of the first.
  HelperProcess second({{"XDG_SESSION_TYPE", "wayland"},
                        {"XDG_RUNTIME_DIR", runtime},
                        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.path() + "/no-bus"},
                        {"PULSE_SERVER", "unix:" + dir.path() + "/no-pulse"}},
                       {"DISPLAY", "WAYLAND_DISPLAY"});
  ASSERT_TRUE(second.waitForEvent("ready", 20));
  auto reply = second.request({{"cmd", "configure"}}, "c", 20);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["hotkeysRunning"], false);
  EXPECT_EQ(rawRequest(socketPath, "release handsFree\n"), "ok");
  helper.reset();
}

TEST_F(TriggerSocket, AnUnsafePlaceIsNotUsed) {
  // A link where the socket belongs: neither followed nor removed.
  const std::string target = dir.path() + "/elsewhere";
  ASSERT_EQ(symlink(target.c_str(), socketPath.c_str()), 0);
  startHelper();
  EXPECT_EQ(configure()["hotkeysRunning"], false);
  struct stat st {};
  EXPECT_EQ(lstat(socketPath.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(lstat(target.c_str(), &st), 0);
  helper.reset();
  unlink(socketPath.c_str());

  // A runtime directory others may write into.
  chmod(runtime.c_str(), 0777);
  startHelper();
  EXPECT_EQ(configure()["hotkeysRunning"], false);
  EXPECT_NE(lstat(socketPath.c_str(), &st), 0);
  EXPECT_NE(helper->stderrText().find("writable by other users"), std::string::npos);
}

TEST(TriggerCommand, WithoutAHelperItFailsWithOneLine) {
  TempDir dir;
  Outcome o = runTrigger({"pushToTalk", "press"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(std::count(o.error.begin(), o.error.end(), '\n'), 1) << o.error;
  EXPECT_NE(o.error.find(dir.path() + "/orlin-helper-trigger.sock"), std::string::npos) << o.error;
}

}  // namespace
}  // namespace orlin::testing
