// The X server going away under the helper: its connections are marked dead instead of ending
// the process, "status" reports the listener stopped, and a new server on the same display
// brings the listener back through the supervision's retries. Closing the input still exits 0.
#include "tests/support/child_process.h"
#include "tests/support/helper_process.h"
#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>
// X headers after gtest: their macros (None, Bool) clash with gtest's names.
#include "platform/linux/x11/x11_clipboard.h"
#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11/x11_windows.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace orlin::testing {
namespace {

using Clock = std::chrono::steady_clock;

// An Xvfb that can be killed and started again on the same display.
class RestartableXvfb {
 public:
  RestartableXvfb() {
    ChildProcess::Options o;
    o.pipeStdout = true;
    o.quiet = true;
    server_ = ChildProcess({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset"}, o);
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (server_.started() && Clock::now() < deadline) {
      pollfd p{server_.stdoutFd(), POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char c = 0;
      if (::read(server_.stdoutFd(), &c, 1) != 1 || c == '\n') break;
      number.push_back(c);
    }
    if (!number.empty()) display_ = ":" + number;
  }
  const std::string& display() const { return display_; }
  // Stops the server and keeps its display number reserved: while this process holds the
  // display's abstract socket name (bound, not listening, so clients are refused as by a dead
  // server), a server that another test starts meanwhile never takes it.
  void kill() {
    server_.stop();
    reserved_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + display_.substr(1);
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(reserved_, reinterpret_cast<sockaddr*>(&address), length) != 0) release();
  }
  ~RestartableXvfb() { release(); }
  // Starts a new server on the same display; true once it answers.
  bool restart() {
    release();
    ChildProcess::Options o;
    o.quiet = true;
    server_ = ChildProcess({"Xvfb", display_, "-nolisten", "tcp", "-noreset"}, o);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
      if (Display* d = XOpenDisplay(display_.c_str())) {
        XCloseDisplay(d);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  void release() {
    if (reserved_ >= 0) ::close(reserved_);
    reserved_ = -1;
  }

  ChildProcess server_;
  std::string display_;
  int reserved_ = -1;
};

// Asks "status" until `hotkeysRunning` is `running`, for at most `seconds`.
bool waitForListener(HelperProcess& helper, bool running, double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  for (int n = 0; Clock::now() < deadline; ++n) {
    auto status = helper.request({{"cmd", "status"}}, "s" + std::to_string(n), 10);
    if (!status) return false;
    if ((*status)["hotkeysRunning"] == running) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return false;
}

TEST(XServerLoss, ADeadConnectionIsMarkedAndNeverEndsTheProcess) {
  RestartableXvfb x;
  ASSERT_FALSE(x.display().empty());
  Display* d = platform::x11::openConnection(x.display());
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(platform::x11::isLost(d));
  x.kill();
  XSync(d, False);
  XSync(d, False);
  EXPECT_EQ(XPending(d), 0);
  EXPECT_TRUE(platform::x11::isLost(d));
  platform::x11::closeConnection(d);
  // A new server on the same display serves a new connection as usual.
  ASSERT_TRUE(x.restart());
  Display* again = platform::x11::openConnection(x.display());
  ASSERT_NE(again, nullptr);
  XSync(again, False);
  EXPECT_FALSE(platform::x11::isLost(again));
  platform::x11::closeConnection(again);
}

// The clipboard and the window list keep their connections between calls: after the server
// went away they answer nothing, and with a new server they work again.
TEST(XServerLoss, TheDesktopServicesReconnectToANewServer) {
  RestartableXvfb x;
  ASSERT_FALSE(x.display().empty());
  setenv("DISPLAY", x.display().c_str(), 1);
  platform::X11Clipboard clipboard;
  platform::X11WindowSystem windows;
  clipboard.write({{"UTF8_STRING", "before"}});
  EXPECT_EQ(clipboard.readText(), "before");
  (void)windows.frontmostApplication();

  x.kill();
  EXPECT_FALSE(clipboard.readText());
  EXPECT_TRUE(clipboard.read().empty());
  clipboard.write({{"UTF8_STRING", "nowhere"}});
  (void)clipboard.changeCount();
  EXPECT_FALSE(windows.frontmostApplication());

  ASSERT_TRUE(x.restart());
  clipboard.write({{"UTF8_STRING", "after"}});
  EXPECT_EQ(clipboard.readText(), "after");
  ChildProcess::Options o;
  o.pipeStdout = true;
  ChildProcess xclip({"xclip", "-selection", "clipboard", "-o"}, o);
  std::string out;
  char buffer[256];
  pollfd p{xclip.stdoutFd(), POLLIN, 0};
  while (poll(&p, 1, 5000) > 0) {
    const ssize_t n = ::read(xclip.stdoutFd(), buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(out, "after");
  EXPECT_EQ(xclip.wait(10), 0);
}

TEST(XServerLoss, TheHelperLivesAndTheListenerComesBackWithTheServer) {
  RestartableXvfb x;
  ASSERT_FALSE(x.display().empty());
  HelperProcess helper({{"DISPLAY", x.display()}}, {"DBUS_SESSION_BUS_ADDRESS"});
  ASSERT_TRUE(helper.waitForEvent("ready", 20));
  auto reply = helper.request({{"cmd", "configure"}, {"hotkeys", {{"handsFree", {"ctrl", "space"}}}}}, "c", 20);
  ASSERT_TRUE(reply);
  ASSERT_EQ((*reply)["hotkeysRunning"], true);

  x.kill();
  EXPECT_TRUE(waitForListener(helper, false, 15)) << helper.stderrText();
  // The supervision's retry fails while no server answers: the host hears of it once.
  EXPECT_TRUE(helper.waitFor([](const Json& e) { return e.value("event", "") == "hotkeys" && e["running"] == false; }, 15));

  ASSERT_TRUE(x.restart());
  // Retries back off (1.5, 3, 6 … s): within half a minute one of them finds the new server.
  EXPECT_TRUE(waitForListener(helper, true, 40));
  EXPECT_TRUE(helper.waitFor([](const Json& e) { return e.value("event", "") == "hotkeys" && e["running"] == true; }, 5) ||
              std::any_of(helper.skipped().begin(), helper.skipped().end(), [](const Json& e) {
                return e.value("event", "") == "hotkeys" && e["running"] == true;
              }));

  helper.closeInput();
  helper.drain(20);
  EXPECT_EQ(helper.wait(20), 0);
}

// A dictation needs no X: the server going away in the middle of one loses nothing.
TEST(XServerLoss, ARecordingGoesOnAndItsTranscriptComes) {
  PulseServer pulse;
  ASSERT_TRUE(pulse.ok()) << pulse.error();
  TempDir dir;
  const std::string wav = dir.path() + "/speech.wav";
  ASSERT_TRUE(PulseServer::makeSpeechWav("please record this sentence while the display goes away", wav));
  ASSERT_TRUE(pulse.waitForMicrophone());
  RestartableXvfb x;
  ASSERT_FALSE(x.display().empty());
  auto env = pulse.env();
  env["DISPLAY"] = x.display();
  HelperProcess helper(env, {"DBUS_SESSION_BUS_ADDRESS"});
  ASSERT_TRUE(helper.waitForEvent("ready", 20));
  auto configured = helper.request({{"cmd", "configure"}, {"audioDir", dir.path()}}, "c", 20);
  ASSERT_TRUE(configured);
  ASSERT_EQ((*configured)["hotkeysRunning"], true);
  auto started = helper.request({{"cmd", "start"}, {"mode", "dictation"}}, "start", 20);
  ASSERT_TRUE(started);
  ASSERT_EQ((*started)["ok"], true) << started->dump();

  ChildProcess speech = pulse.startPlayingIntoMicrophone(wav);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  x.kill();
  EXPECT_TRUE(waitForListener(helper, false, 15)) << helper.stderrText();
  EXPECT_EQ(speech.wait(60), 0);
  auto stopped = helper.request({{"cmd", "stop"}}, "stop", 20);
  ASSERT_TRUE(stopped);
  auto transcript = helper.waitFor([](const Json& e) { return e.value("event", "") == "transcript"; }, 30);
  if (!transcript) {
    for (const auto& e : helper.skipped())
      if (e.value("event", "") == "transcript") transcript = e;
  }
  ASSERT_TRUE(transcript) << helper.stderrText();
  EXPECT_GT((*transcript)["speechMs"].get<int>(), 500);
  EXPECT_FALSE((*transcript)["text"].get<std::string>().empty()) << transcript->dump();

  helper.closeInput();
  helper.drain(20);
  EXPECT_EQ(helper.wait(20), 0);
}

}  // namespace
}  // namespace orlin::testing
