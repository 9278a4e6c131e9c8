// Shared pieces of the Wayland backend tests: a headless sway, a native terminal (foot) whose
// shell reads one line and writes it to a file, and a connection of the test process to the
// compositor.
#pragma once

#include "platform/linux/wayland/wayland_connection.h"
#include "tests/support/headless_sway.h"

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace orlin::testing {

// Where the compositor's socket is, for a connection of the test process.
inline std::string socketPath(const HeadlessSway& sway) { return sway.runtimeDir() + "/" + sway.waylandDisplay(); }

inline std::shared_ptr<platform::wayland::Connection> connectTo(const HeadlessSway& sway) {
  return platform::wayland::Connection::open(std::chrono::seconds(5), socketPath(sway));
}

// The whole file, or nothing when it does not exist yet.
inline std::optional<std::string> fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits until the file at `path` exists and holds a complete line's worth (written at once by
// the reading shell), up to `seconds`.
inline std::optional<std::string> waitForFile(const std::string& path, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (auto text = fileText(path + ".done")) return fileText(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

// A foot terminal in its default configuration (the fixture's configuration folder holds none),
// titled `title`, whose shell reads one line into `dir`/line (then writes `dir`/line.done). foot
// pastes with Ctrl+Shift+V; Ctrl+V goes to the shell as ^V.
inline ChildProcess lineReader(const HeadlessSway& sway, const std::string& dir, const std::string& appId,
                               const std::string& title = "orlin line reader") {
  const std::string script = "IFS= read -r line; printf %s \"$line\" > " + dir + "/line; touch " + dir + "/line.done; sleep 600";
  return ChildProcess({"foot", "--app-id=" + appId, "--title=" + title, "sh", "-c", script}, sway.clientOptions());
}

}  // namespace orlin::testing
