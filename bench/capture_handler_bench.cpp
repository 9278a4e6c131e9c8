// The capture handler's per-buffer work: level and conversion of a 512-frame 48 kHz stereo
// float buffer to 16 kHz mono. The "x_realtime" counter is the audio duration processed per
// second of processing time.
#include "audio/sample_sink.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

void levelAndConvert(benchmark::State& state) {
  constexpr size_t frames = 512;
  constexpr double rate = 48000;
  std::vector<float> data(frames * 2);
  for (size_t i = 0; i < frames; ++i) data[2 * i] = data[2 * i + 1] = 0.3f * std::sin(0.05f * i);
  orlin::platform::AudioBuffer buffer{{rate, 2}, orlin::platform::SampleType::Float32, data.data(), frames};
  auto sink = std::make_unique<orlin::SampleSink>();
  size_t buffers = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(sink->level(buffer));
    benchmark::DoNotOptimize(sink->convert(buffer));
    // Keep memory bounded over long runs: a fresh sink every hour of audio.
    if (++buffers % 337500 == 0) sink = std::make_unique<orlin::SampleSink>();
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(frames) / rate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(levelAndConvert);

void levelOnly(benchmark::State& state) {
  std::vector<float> data(1024, 0.25f);
  orlin::platform::AudioBuffer buffer{{48000, 2}, orlin::platform::SampleType::Float32, data.data(), 512};
  orlin::SampleSink sink;
  for (auto _ : state) benchmark::DoNotOptimize(sink.level(buffer));
}
BENCHMARK(levelOnly);

}  // namespace
