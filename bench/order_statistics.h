// Order statistics of what the benchmarks measure.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace orlin::bench {

// The value `fraction` of the way up the sorted values (0.5: the median, the upper one of an
// even count); 0 for none.
inline double quantile(std::vector<double> v, double fraction) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(fraction * double(v.size())))];
}
inline double median(std::vector<double> v) { return quantile(std::move(v), 0.5); }
inline double largest(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

}  // namespace orlin::bench
