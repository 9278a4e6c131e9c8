// Runs a test's main loop until a condition holds, while recognition threads post to it.
#pragma once

#include "platform/main_loop.h"

#include <chrono>
#include <functional>
#include <thread>

namespace orlin::testing {

// Runs posted tasks until `done` is true or 20 s have passed; returns `done()`.
inline bool pumpUntil(MainLoop& loop, const std::function<bool()>& done, double limitSeconds = 20) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (loop.runUntilIdle() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace orlin::testing
