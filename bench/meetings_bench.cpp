// Meeting notes: mixing a long two-source meeting from its raw files (compared with just reading
// the same bytes), and the acoustic monitor's record and analyze.
#include "meetings/acoustic_monitor.h"
#include "meetings/meeting_mix.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using orlin::AcousticMonitor;

// Two hours when run for real; two minutes for a brief pass (--benchmark_min_time below 0.5 s).
double meetingSeconds = 7200;

struct RawMeeting {
  std::string dir;
  std::string mic, system;
  size_t bytes = 0;
};

long peakRssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

void writeRaw(const std::string& path, double seconds, unsigned seed) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<int16_t> chunk(16000);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> dist(-12000, 12000);
  for (double done = 0; done < seconds; done += 1) {
    for (auto& s : chunk) s = static_cast<int16_t>(dist(rng));
    if (::write(fd, chunk.data(), chunk.size() * 2) < 0) break;
  }
  ::close(fd);
}

// Made once, on first use, in the temporary folder. Never destroyed, so the clean-up at exit
// can still read it.
const RawMeeting& rawMeeting() {
  static const RawMeeting& m = *new RawMeeting([] {
    RawMeeting r;
    char tmpl[] = "/tmp/orlin-mix-bench-XXXXXX";
    r.dir = ::mkdtemp(tmpl);
    r.mic = r.dir + "/master.mic.raw";
    r.system = r.dir + "/master.system.raw";
    writeRaw(r.mic, meetingSeconds - 0.5, 1);
    writeRaw(r.system, meetingSeconds, 2);
    struct stat a {}, b {};
    ::stat(r.mic.c_str(), &a);
    ::stat(r.system.c_str(), &b);
    r.bytes = static_cast<size_t>(a.st_size + b.st_size);
    std::atexit([] {
      const RawMeeting& m = rawMeeting();
      ::unlink(m.mic.c_str());
      ::unlink(m.system.c_str());
      ::unlink((m.dir + "/mixed.wav").c_str());
      ::rmdir(m.dir.c_str());
    });
    return r;
  }());
  return m;
}

void BM_MixMeeting(benchmark::State& state) {
  const RawMeeting& m = rawMeeting();
  const std::string out = m.dir + "/mixed.wav";
  const long rssBefore = peakRssKb();
  for (auto _ : state) {
    state.PauseTiming();
    // The mixer deletes its raw files: hand it links to the masters.
    ::unlink((m.dir + "/m.mic.raw").c_str());
    ::unlink((m.dir + "/m.system.raw").c_str());
    ::link(m.mic.c_str(), (m.dir + "/m.mic.raw").c_str());
    ::link(m.system.c_str(), (m.dir + "/m.system.raw").c_str());
    state.ResumeTiming();
    auto mixed = orlin::mixRawTracks({{m.dir + "/m.mic.raw", 0.5}, {m.dir + "/m.system.raw", 0}}, out);
    benchmark::DoNotOptimize(mixed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * m.bytes));
  state.counters["meetingSeconds"] = meetingSeconds;
  state.counters["peakRssKb"] = static_cast<double>(peakRssKb());
  state.counters["peakRssGrowthKb"] = static_cast<double>(peakRssKb() - rssBefore);
}

// The floor: reading the same raw bytes in the same one-second chunks.
void BM_ReadRawFiles(benchmark::State& state) {
  const RawMeeting& m = rawMeeting();
  std::vector<char> buffer(32000);
  for (auto _ : state) {
    size_t total = 0;
    for (const std::string* path : {&m.mic, &m.system}) {
      const int fd = ::open(path->c_str(), O_RDONLY);
      ssize_t n;
      while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) total += static_cast<size_t>(n);
      ::close(fd);
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * m.bytes));
}

// A filled monitor: 4096 frames of system audio and its echo in the microphone.
void fill(AcousticMonitor& monitor) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> dist(0.01f, 0.3f);
  std::vector<float> sys(AcousticMonitor::kRing), mic(AcousticMonitor::kRing);
  for (size_t i = 0; i < sys.size(); ++i) sys[i] = dist(rng);
  for (size_t i = 3; i < mic.size(); ++i) mic[i] = 0.2f * sys[i - 3];
  monitor.recordFrames("system", 0, sys);
  monitor.recordFrames("mic", 0, mic);
}

// One 2048-frame microphone buffer at 48 kHz, converted: 682 samples at 16 kHz.
void BM_MonitorRecord(benchmark::State& state) {
  AcousticMonitor monitor;
  fill(monitor);
  std::vector<int16_t> samples(682);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(3000 * std::sin(i * 0.05));
  double start = 0;
  for (auto _ : state) {
    monitor.record("mic", start, samples);
    start += 682.0 / 16000.0;
  }
}

// Analysis of a 10 s segment (500 frames).
void BM_MonitorAnalyze10s(benchmark::State& state) {
  AcousticMonitor monitor;
  fill(monitor);
  for (auto _ : state) benchmark::DoNotOptimize(monitor.analyze(20000, 30000));
}

// The longest single hold of the lock: one statsLocked over a 10 s window, and over the
// 41-frame learning window that record may run.
void BM_StatsLocked(benchmark::State& state) {
  AcousticMonitor monitor;
  fill(monitor);
  const int64_t frames = state.range(0);
  for (auto _ : state) {
    std::lock_guard guard(monitor.lock);
    benchmark::DoNotOptimize(monitor.statsLocked(1000, 1000 + frames - 1));
  }
}

BENCHMARK(BM_MixMeeting)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadRawFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MonitorRecord);
BENCHMARK(BM_MonitorAnalyze10s);
BENCHMARK(BM_StatsLocked)->Arg(41)->Arg(501);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* flag = "--benchmark_min_time=";
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0 && std::atof(argv[i] + std::strlen(flag)) < 0.5) {
      meetingSeconds = 120;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
