// The shortcut monitor on a real X desktop (Xvfb + openbox): keys typed with xdotool reach the
// monitor, bound keys are withheld from the focused window (xev) and unbound ones are not, the
// helper's own keystrokes are not reported, and the listener thread starts and stops cleanly.
#include "platform/linux/x11/x11_event_tap.h"
#include "shortcuts/hotkey_monitor.h"
#include "tests/support/captured_output.h"
#include "tests/support/child_process.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>
// X headers after gtest: their macros (None, Bool) clash with gtest's names.
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace orlin::testing {
namespace {

using namespace std::chrono_literals;

// The focused test window: xev, printing every key it receives.
class KeyWindow {
 public:
  // The keyboard mask makes xev print the keysym lines the tests search for, and the focus mask
  // adds the FocusIn line that SetUp waits for.
  explicit KeyWindow(const XServer& x) {
    ChildProcess::Options o;
    o.env = x.env();
    o.pipeStdout = true;
    o.pipeStderr = true;
    xev_ = ChildProcess({"xev", "-event", "keyboard", "-event", "focus"}, o);
  }
  // Handed to HotkeyMonitor so that the xev window plays the part of the application's own window.
  pid_t pid() const { return xev_.pid(); }
  // Reads xev's output until `needle` appears (true) or the time runs out.
  bool waitFor(const std::string& needle, double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Searches everything read since the start or the last clear(), so text that arrived before
    // this call matches at once, and a needle split across two reads is still found.
    while (output_.find(needle) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{xev_.stdoutFd(), POLLIN, 0};
      // A timeout or an interrupted poll goes back to the top, where the remaining time decides
      // whether to give up.
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(xev_.stdoutFd(), buf, sizeof buf);
      // End of file means xev has gone, so waiting longer cannot help.
      if (n <= 0) return false;
      output_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  const std::string& output() const { return output_; }
  void clear() { output_.clear(); }

 private:
  ChildProcess xev_;
  std::string output_;
};

// Runs the loop until `done` holds, for at most `seconds`.
bool pumpUntil(MainLoop& loop, const std::function<bool()>& done, double seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // The loop runs before the condition is checked, and the condition before the deadline, so
    // work that finishes in the last pass still counts, even with a limit of zero seconds.
    loop.runUntilIdle();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

// Counts this process's threads by the name the kernel keeps for each one under /proc/self/task.
int listenerThreads() {
  int count = 0;
  DIR* dir = opendir("/proc/self/task");
  while (dirent* e = dir ? readdir(dir) : nullptr) {
    if (e->d_name[0] == '.') continue;
    // A thread can end between the directory read and this open; the name then stays empty and the
    // thread is not counted.
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name == "orlin-hotkeys") ++count;
  }
  if (dir) closedir(dir);
  return count;
}

// The listener names its thread from inside the thread, so the name may show a moment late.
int listenerThreadsSettled(int expected) {
  // Polls for up to about two seconds (200 tries of 10 ms) and returns the last count, so a failed
  // comparison shows the real number.
  int count = listenerThreads();
  for (int i = 0; i < 200 && count != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    count = listenerThreads();
  }
  return count;
}

// Posts keys as the helper does: from a private master device named for the helper, removed
// right after.
void postAsTheHelper(const std::string& display, std::vector<KeySym> keys) {
  Display* d = XOpenDisplay(display.c_str());
  ASSERT_NE(d, nullptr);
  XIAddMasterInfo add{};
  add.type = XIAddMaster;
  // XIAddMasterInfo takes a non-const char pointer, so the name is copied into a local string that
  // outlives the request.
  std::string name = platform::kSyntheticDeviceName;
  add.name = name.data();
  add.send_core = True;
  add.enable = True;
  XIChangeHierarchy(d, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&add), 1);
  XSync(d, False);
  // -1 marks a device that was not found; the assertions below stop before such an id is used.
  int master = -1, xtest = -1, count = 0;
  XIDeviceInfo* info = XIQueryDevice(d, XIAllDevices, &count);
  for (int i = 0; i < count; ++i) {
    const std::string n = info[i].name;
    // The X server derives these names from the one requested: a new master gets its own keyboard
    // and an XTEST keyboard attached to it. The events must go through the latter to carry the
    // private device's identity.
    if (n == name + " keyboard") master = info[i].deviceid;
    if (n == name + " XTEST keyboard") xtest = info[i].deviceid;
  }
  XIFreeDeviceInfo(info);
  ASSERT_GE(master, 0);
  ASSERT_GE(xtest, 0);
  XDevice* device = XOpenDevice(d, static_cast<XID>(xtest));
  ASSERT_NE(device, nullptr);
  // Presses go in order and releases in reverse, so Control and v become Control down, v down, v
  // up, Control up, and the modifier covers the whole v stroke.
  for (KeySym k : keys) XTestFakeDeviceKeyEvent(d, device, XKeysymToKeycode(d, k), True, nullptr, 0, CurrentTime);
  for (auto it = keys.rbegin(); it != keys.rend(); ++it)
    XTestFakeDeviceKeyEvent(d, device, XKeysymToKeycode(d, *it), False, nullptr, 0, CurrentTime);
  // Lets the server process the key events before their device is closed and its master removed.
  XSync(d, False);
  XCloseDevice(d, device);
  XIRemoveMasterInfo remove{};
  remove.type = XIRemoveMaster;
  // Removing the master keyboard takes its paired pointer with it, so one id is enough.
  remove.deviceid = master;
  remove.return_mode = XIFloating;
  XIChangeHierarchy(d, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&remove), 1);
  XSync(d, False);
  XCloseDisplay(d);
}

class X11EventTapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << x.error();
    window = std::make_unique<KeyWindow>(x);
    // The window manager may focus the new window by itself; only if that has not happened within
    // five seconds is the window activated explicitly.
    if (!window->waitFor("FocusIn", 5)) {
      ChildProcess::run({"xdotool", "search", "--sync", "--name", "^Event Tester$", "windowactivate", "--sync"},
                        {.env = x.env(), .quiet = true}, 20);
      ASSERT_TRUE(window->waitFor("FocusIn")) << "the test window never got the focus";
    }
    tap = std::make_unique<platform::X11EventTap>(x.display());
    // The monitor gets a raw pointer to the tap, which the fixture keeps owning. The callback
    // answers whether accessibility is granted; with true the monitor can withhold keys.
    monitor = std::make_unique<HotkeyMonitor>(loop, tap.get(), [] { return true; }, window->pid());
    monitor->onKey = [this](HotkeyAction a, bool down, const Binding&) {
      calls.push_back(std::string(rawValue(a)) + (down ? ":down" : ":up"));
      return true;
    };
    monitor->onTyped = [this] { calls.push_back("typed"); };
    monitor->onForeignKeyWhileHeld = [this] { calls.push_back("foreign"); };
  }
  void TearDown() override {
    // Runs even when SetUp failed on an assertion, in which case the monitor may not have been
    // created.
    if (monitor) monitor->stop();
  }
  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(ChildProcess::run(args, {.env = x.env(), .quiet = true}, 30), 0);
  }
  bool called(const std::string& what) {
    // Looks through all calls recorded so far, so it proves neither order nor count; tests that
    // need those compare the whole list.
    return pumpUntil(loop, [&] { return std::find(calls.begin(), calls.end(), what) != calls.end(); });
  }
  void bind(HotkeyAction a, std::vector<std::string> parts) {
    // Starts from the current bindings because setBindings is given the whole set; earlier ones
    // are kept.
    auto b = monitor->bindings();
    b[a] = *Binding::init(parts);
    monitor->setBindings(b);
    // Keys sent before the grabs are in place could still reach the window, so the tests type only
    // after this returns.
    ASSERT_TRUE(tap->waitForGrabs(10));
  }

  // Members are destroyed in reverse order: the monitor goes before the tap and loop it uses, and
  // the X server goes last.
  XServer x;
  MainLoop loop;
  std::unique_ptr<KeyWindow> window;
  std::unique_ptr<platform::X11EventTap> tap;
  std::unique_ptr<HotkeyMonitor> monitor;
  std::vector<std::string> calls;
};

TEST_F(X11EventTapTest, BoundCombinationIsWithheldAndUnboundKeyIsNot) {
  ASSERT_TRUE(monitor->start());
  EXPECT_FALSE(monitor->listenOnly());
  bind(HotkeyAction::handsFree, {"ctrl", "space"});
  xdotool({"keydown", "ctrl", "keydown", "space", "keyup", "space", "keyup", "ctrl"});
  EXPECT_TRUE(called("handsFree:down"));
  EXPECT_TRUE(called("handsFree:up"));
  xdotool({"key", "b"});
  EXPECT_TRUE(called("typed"));
  // output() holds only what waitFor has read, so this wait must come before the checks below.
  ASSERT_TRUE(window->waitFor("(keysym 0x62, b)"));
  // Events arrive in order: the space would have come before the b.
  EXPECT_EQ(window->output().find("(keysym 0x20, space)"), std::string::npos);
  EXPECT_NE(window->output().find("Control_L"), std::string::npos);  // modifiers are passed on
}

TEST_F(X11EventTapTest, DismissOnEscapeIsPassedOn) {
  ASSERT_TRUE(monitor->start());
  bind(HotkeyAction::dismiss, {"escape"});
  xdotool({"key", "Escape"});
  EXPECT_TRUE(called("dismiss:down"));
  EXPECT_TRUE(called("dismiss:up"));
  EXPECT_TRUE(window->waitFor("Escape"));
}

TEST_F(X11EventTapTest, CaptureModeReportsCommandKAndWithholdsIt) {
  CapturedOutput out;
  ASSERT_TRUE(monitor->start());
  // Capture withholds keys only while the application itself is in front, so the monitor must have
  // seen the test window there before any key is typed.
  ASSERT_TRUE(pumpUntil(loop, [&] { return monitor->frontIsOrlin(); })) << "the test window is not the front app";
  monitor->setCaptureAll(true);
  ASSERT_TRUE(tap->waitForGrabs(10));
  xdotool({"key", "super+k"});
  ASSERT_TRUE(pumpUntil(loop, [&] { return !out.events("shortcutKeys").empty(); }));
  const Json e = out.events("shortcutKeys").front();
  EXPECT_EQ(e["mods"], Json::array({"cmd"}));
  EXPECT_EQ(e["key"], "k");
  xdotool({"key", "super+Tab"});  // a system combination stays with the system
  ASSERT_TRUE(window->waitFor("(keysym 0xff09, Tab)"));
  // Tab was typed after k and has already arrived, so a k that had slipped through would be in the
  // output by now.
  EXPECT_EQ(window->output().find("(keysym 0x6b, k)"), std::string::npos);
  EXPECT_TRUE(calls.empty());  // nothing is matched while capturing
}

TEST_F(X11EventTapTest, TheHelpersOwnKeystrokesAreNotReported) {
  ASSERT_TRUE(monitor->start());
  bind(HotkeyAction::pasteLast, {"ctrl", "v"});
  postAsTheHelper(x.display(), {XK_Control_L, XK_v});
  // Also serves as an end marker: once its release is reported, any report of the earlier
  // keystrokes would show up as extra entries in the exact comparison below.
  xdotool({"keydown", "ctrl", "keydown", "v", "keyup", "v", "keyup", "ctrl"});  // a user's Ctrl+V after it
  ASSERT_TRUE(called("pasteLast:down"));
  ASSERT_TRUE(called("pasteLast:up"));
  EXPECT_EQ(calls, (std::vector<std::string>{"pasteLast:down", "pasteLast:up"}));
}

TEST_F(X11EventTapTest, StopThenStartLeavesOneListenerThread) {
  ASSERT_TRUE(monitor->start());
  EXPECT_EQ(listenerThreadsSettled(1), 1);
  // A second start without a stop must not leave a second listener behind.
  ASSERT_TRUE(monitor->start());
  EXPECT_EQ(listenerThreadsSettled(1), 1);
  monitor->stop();
  EXPECT_EQ(listenerThreadsSettled(0), 0);
  ASSERT_TRUE(monitor->start());
  EXPECT_EQ(listenerThreadsSettled(1), 1);
  bind(HotkeyAction::handsFree, {"ctrl", "space"});
  xdotool({"key", "ctrl+space"});
  EXPECT_TRUE(called("handsFree:down"));
}

TEST_F(X11EventTapTest, ListenOnlyWithoutAccessibilityWithholdsNothing) {
  // Replaces the fixture's monitor, which was never started, with one whose accessibility check
  // fails. The callbacks went with the old object, so onKey is set again.
  monitor = std::make_unique<HotkeyMonitor>(loop, tap.get(), [] { return false; }, window->pid());
  monitor->onKey = [this](HotkeyAction a, bool down, const Binding&) {
    calls.push_back(std::string(rawValue(a)) + (down ? ":down" : ":up"));
    return true;
  };
  ASSERT_TRUE(monitor->start());
  EXPECT_TRUE(monitor->listenOnly());
  bind(HotkeyAction::handsFree, {"ctrl", "space"});
  xdotool({"key", "ctrl+space"});
  EXPECT_TRUE(called("handsFree:down"));
  // The same combination is withheld in the first test; here it is both reported and delivered.
  EXPECT_TRUE(window->waitFor("(keysym 0x20, space)"));
}

TEST(X11EventTapNoDisplayTest, StartFailsWithoutADisplay) {
  platform::X11EventTap empty(std::string(""));
  EXPECT_FALSE(empty.start({}, false));
  EXPECT_FALSE(empty.isRunning());
  platform::X11EventTap missing(std::string(":4999"));
  EXPECT_FALSE(missing.start({}, false));
  // Asking for the front process after a failed start must give an empty result.
  EXPECT_EQ(missing.frontmostPid(), std::nullopt);
}

}  // namespace
}  // namespace orlin::testing
