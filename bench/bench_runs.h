// The quick pass of the benchmarks: ORLIN_BENCH_RUNS=N hears only the first N recordings or
// sentences of each set (the test script sets 1, to show that every benchmark runs).
#pragma once

#include <cstddef>
#include <cstdlib>

namespace orlin::bench {

// ORLIN_BENCH_RUNS, or 0 when every recording of each set is heard.
inline size_t quickRuns() {
  const char* v = std::getenv("ORLIN_BENCH_RUNS");
  const long n = v ? std::atol(v) : 0;
  return n > 0 ? static_cast<size_t>(n) : 0;
}

}  // namespace orlin::bench
