// The control socket and the configuration watcher on a GLib main loop: requests and replies,
// owner-only access, and noticing a saved file.
#include "orlin/config_watcher.h"
#include "orlin/control_socket.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <future>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orlin::host {
namespace {

using orlin::testing::TempDir;

// Runs the default main context until `done` holds or `seconds` pass.
bool iterateUntil(const std::function<bool()>& done, double seconds = 10) {
  const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
  for (;;) {
    if (done()) return true;
    if (g_get_monotonic_time() >= deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
}

TEST(ControlSocket, AnswersRequestsLaterAndIsOwnerOnly) {
  TempDir dir;
  const std::string path = dir.path() + "/control.sock";
  std::vector<std::string> requests;
  ControlServer::Respond held;
  ControlServer server(path, [&](const std::string& request, ControlServer::Respond respond) {
    requests.push_back(request);
    if (request == "later")
      held = std::move(respond);
    else
      respond({{"ok", true}, {"echo", request}});
  });
  ASSERT_TRUE(server.ok()) << server.error();
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string error;
  auto now = std::async(std::launch::async, [&] { return controlRequest(path, "meeting start", 10, error); });
  ASSERT_TRUE(iterateUntil([&] { return now.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  auto reply = now.get();
  ASSERT_TRUE(reply) << error;
  EXPECT_EQ((*reply)["echo"], "meeting start");

  std::string laterError;
  auto later = std::async(std::launch::async, [&] { return controlRequest(path, "later", 10, laterError); });
  ASSERT_TRUE(iterateUntil([&] { return static_cast<bool>(held); }));
  held({{"ok", true}, {"done", 1}});
  ASSERT_TRUE(iterateUntil([&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  auto laterReply = later.get();
  ASSERT_TRUE(laterReply) << laterError;
  EXPECT_EQ((*laterReply)["done"], 1);

  // A second app on the same socket is refused while the first runs.
  ControlServer second(path, [](const std::string&, ControlServer::Respond) {});
  EXPECT_FALSE(second.ok());
  EXPECT_NE(second.error().find("already running"), std::string::npos);

  // Another user gets nothing, even with the socket's permissions opened up.
  if (getuid() == 0) {
    chmod(dir.path().c_str(), 0755);
    chmod(path.c_str(), 0666);
    // The child of this threaded process keeps to plain system calls: no allocation, no locks.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const pid_t child = fork();
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(0);
      static const char kRequest[] = "meeting stop\n";
      // The app may close the connection before the request is written: that is a refusal, not a signal.
      if (send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof kRequest - 1)) _exit(0);
      pollfd p{fd, POLLIN, 0};
      char answer[256];
      // Any answer within 3 s means the app served another user.
      _exit(poll(&p, 1, 3000) > 0 && read(fd, answer, sizeof answer) > 0 ? 1 : 0);
    }
    int status = -1;
    ASSERT_TRUE(iterateUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 15));
    EXPECT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "another user reached the app";
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "meeting stop"), 0);
  }
}

TEST(ControlSocket, WithoutAnAppTheClientSaysSo) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(controlRequest(dir.path() + "/none.sock", "meeting start", 2, error));
  EXPECT_NE(error.find("not running"), std::string::npos);
}

TEST(ConfigWatcher, ReportsTheFileBeingSavedAndReplacedButNotOtherFiles) {
  TempDir dir;
  int changes = 0;
  ConfigWatcher watcher(dir.path(), "config.toml", [&] { ++changes; });
  ASSERT_TRUE(watcher.ok());
  std::ofstream(dir.path() + "/other.txt") << "x";
  iterateUntil([] { return false; }, 0.4);
  EXPECT_EQ(changes, 0);
  std::ofstream(dir.path() + "/config.toml") << "[audio]\n";
  ASSERT_TRUE(iterateUntil([&] { return changes == 1; }));
  // Editors save by writing a new file and renaming it over the old one.
  std::ofstream(dir.path() + "/config.toml.new") << "[speech]\n";
  ASSERT_EQ(rename((dir.path() + "/config.toml.new").c_str(), (dir.path() + "/config.toml").c_str()), 0);
  ASSERT_TRUE(iterateUntil([&] { return changes == 2; }));
}

}  // namespace
}  // namespace orlin::host
