// Small helpers for the desktop tests that run against a private X server.
#pragma once

#include "platform/linux/x11/x11_windows.h"
#include "tests/support/child_process.h"

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orlin::testing {

// Runs a command to its end and returns its standard output (absent when it failed).
inline std::optional<std::string> runOutput(const std::vector<std::string>& argv,
                                            const std::map<std::string, std::string>& env, double seconds = 10) {
  ChildProcess::Options o;
  o.env = env;
  o.pipeStdout = true;
  ChildProcess child(argv, o);
  if (!child.started()) return std::nullopt;
  std::string out = child.readOutput(seconds);
  if (child.wait(seconds) != 0) return std::nullopt;
  return out;
}

// Reads what a child has written to its piped standard output until it ends.
inline std::string readAll(ChildProcess& child, double seconds) { return child.readOutput(seconds); }

// Waits until `check` holds, polling every 50 ms.
inline bool eventually(const std::function<bool()>& check, double seconds = 15) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return check();
}

// Waits until the frontmost application's window title is `title`.
inline bool waitForActiveTitle(platform::X11WindowSystem& windows, const std::string& title, double seconds = 20) {
  return eventually(
      [&] {
        auto front = windows.frontmostApplication();
        return front && front->windowTitle == title;
      },
      seconds);
}

}  // namespace orlin::testing
