// Runs a test's loop until a condition holds, for results that come from other threads.
#pragma once

#include "platform/main_loop.h"

#include <chrono>
#include <functional>
#include <thread>

namespace orlin::testing {

// Bounded: gives up after `seconds` of real time and returns whether the condition held.
inline bool runLoopUntil(MainLoop& loop, const std::function<bool()>& done, double seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    loop.runUntilIdle();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace orlin::testing
