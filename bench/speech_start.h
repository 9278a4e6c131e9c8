// Where the speech of a recording starts, for latencies counted from it: the start of the first
// 20 ms frame whose level rises 12 dB over the quietest frame of the recording's first 0.2 s
// (its leading noise) and over -50 dBFS.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace orlin::bench {

template <typename Sample>
double speechStartSeconds(const std::vector<Sample>& samples, double fullScale) {
  constexpr size_t kFrame = 320;
  auto meanSquare = [&](size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += (double(samples[i]) / fullScale) * (double(samples[i]) / fullScale);
    return to > from ? sum / double(to - from) : 0;
  };
  double noise = 1.0;
  for (size_t at = 0; at + kFrame <= std::min<size_t>(samples.size(), 3200); at += kFrame) noise = std::min(noise, meanSquare(at, at + kFrame));
  const double floor = std::max(noise * std::pow(10.0, 1.2), std::pow(10.0, -5.0));
  for (size_t at = 0; at + kFrame <= samples.size(); at += kFrame)
    if (meanSquare(at, at + kFrame) > floor) return double(at) / 16000.0;
  return double(samples.size()) / 16000.0;
}

}  // namespace orlin::bench
