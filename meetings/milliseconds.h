#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orlin {

// Seconds as whole milliseconds, truncated toward zero and kept within what a JSON integer holds;
// anything not finite is 0.
inline int64_t truncatedMs(double seconds) {
  const double ms = seconds * 1000.0;
  if (!std::isfinite(ms)) return 0;
  return static_cast<int64_t>(std::clamp(ms, -9.0e15, 9.0e15));
}

}  // namespace orlin
