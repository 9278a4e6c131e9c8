// When the first provisional text of a dictation appears, counted from the start of the speech:
// the Whisper stream as the helper runs it (provisional passes), fed 512-sample buffers as the
// microphone gives them, on a clock that runs with the audio. A buffer arrives when its last
// sample has been spoken; while a pass runs, the buffers wait and are then taken one after the
// other, so a pass's own time delays everything after it, as it does live.
//
// The natural-voice sentences (argument 1: the held-out set, 0: the training set, on which the
// stream's settings are chosen) each start with half a second of their noise. Each is heard
// five times, with 0 to 0.4 s more of that noise in front, so that a fixed cadence of passes
// would fall at every place relative to the first word (bench/speech_start.h says where the
// speech starts).
// Counters: the delay's median, 90th percentile and maximum, and how many took over a second;
// the dictations whose first text came before the speech (text heard in the noise) and those
// with none within 3 s.
// ORLIN_BENCH_RUNS=N hears only the first N sentences (a quick pass).
#include "bench/bench_runs.h"
#include "bench/order_statistics.h"
#include "bench/speech_start.h"
#include "platform/linux/whisper/whisper_stream.h"
#include "tests/speech/natural_voice_corpus.h"
#include "tests/support/whisper_tiny.h"
#include "whisper/whisper.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
using orlin::bench::quickRuns;
namespace testing = orlin::testing;

constexpr double kRate = 16000;
constexpr size_t kBuffer = 512;

void BM_WhisperFirstPartialAfterSpeechStarts(benchmark::State& state) {
  const auto set = state.range(1) == 1 ? testing::NaturalSet::HeldOut : testing::NaturalSet::Training;
  const std::string name = state.range(0) == 0 ? "openai/whisper-tiny" : "openai/whisper-base";
  std::string error;
  const auto folder = testing::ensureWhisperModel(name, &error);
  if (!folder) {
    state.SkipWithError(("the checkpoint could not be had: " + error).c_str());
    return;
  }
  const auto sentences = testing::naturalVoiceSet(set, quickRuns());
  if (sentences.empty()) {
    state.SkipWithError("the natural-voice recordings are not cached");
    return;
  }
  const auto model = orlin::whisper::Model::load(*folder);
  std::vector<double> delays;
  size_t early = 0, none = 0;
  for (auto _ : state) {
    for (const auto& sentence : sentences)
      for (size_t extra = 0; extra <= 4; ++extra) {
        // More of the leading noise in front: 0.1 s steps.
        std::vector<int16_t> samples(sentence.samples.begin(), sentence.samples.begin() + long(extra * 1600));
        samples.insert(samples.end(), sentence.samples.begin(), sentence.samples.end());
        const double onset = orlin::bench::speechStartSeconds(samples, 32768.0);
        orlin::platform::WhisperStream stream(model, 2, "en", {}, true);
        double busyUntil = 0, shownAt = -1;
        for (size_t at = 0; at < samples.size() && shownAt < 0; at += kBuffer) {
          const size_t n = std::min(kBuffer, samples.size() - at);
          const double arrives = double(at + n) / kRate;
          if (arrives > onset + 3) break;
          const double begins = std::max(arrives, busyUntil);
          const auto t0 = Clock::now();
          auto results = stream.feed({samples.data() + at, n});
          busyUntil = begins + std::chrono::duration<double>(Clock::now() - t0).count();
          if (!results) {
            state.SkipWithError(results.error().description.c_str());
            return;
          }
          for (const auto& r : results.value())
            if (!r.runs.empty()) shownAt = busyUntil;
        }
        if (shownAt < 0)
          ++none;
        else if (shownAt < onset)
          ++early;
        else
          delays.push_back(1000.0 * (shownAt - onset));
      }
  }
  state.counters["first_partial_median_ms"] = orlin::bench::median(delays);
  state.counters["first_partial_p90_ms"] = orlin::bench::quantile(delays, 0.9);
  state.counters["first_partial_max_ms"] = orlin::bench::largest(delays);
  state.counters["over_one_second"] = double(std::count_if(delays.begin(), delays.end(), [](double d) { return d > 1000; }));
  state.counters["text_before_speech"] = double(early);
  state.counters["no_text_within_3s"] = double(none);
  state.counters["dictations"] = double(delays.size() + early + none);
}
BENCHMARK(BM_WhisperFirstPartialAfterSpeechStarts)
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
