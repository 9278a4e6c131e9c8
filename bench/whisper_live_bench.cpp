// Dictation on Whisper through the built helper, spoken into a private PulseAudio server's
// virtual microphone (512-sample buffers, as a microphone gives them), argument 0: tiny, 1:
// base, from the build tree's shared model store:
//   - the word error rate of the transcripts of the LibriVox recordings (the engine alone, on
//     the same recordings: bench/whisper_bench), and of the natural-voice held-out set when its
//     recordings are cached (tests/speech/natural_voices);
//   - "stopped" to "transcript" (the stop follows the end of the playback), in milliseconds;
//   - the first "partial" after the speech starts (bench/speech_start.h finds where in each
//     recording; the playback's own start-up counts against us);
//   - the helper's processor use while recording, in cores (processor seconds over the seconds
//     recorded).
// ORLIN_BENCH_RUNS=N dictates only the first N recordings of each set.
#include "bench/bench_runs.h"
#include "bench/speech_start.h"
#include "bench/through_the_helper.h"
#include "tests/speech/natural_voice_corpus.h"
#include "tests/speech/speech_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/helper_process.h"
#include "tests/support/pulse_server.h"
#include "tests/support/whisper_tiny.h"
#include "tests/whisper/english_normalizer.h"
#include "tests/whisper/reference_data.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace orlin::testing {
namespace {

using Clock = std::chrono::steady_clock;

using bench::cpuSeconds;
using bench::median;
using bench::quickRuns;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Spoken {
  std::string text;
  std::string path;
  double seconds = 0;
  double speechStarts = 0;  // seconds into the recording
};

void BM_WhisperDictationThroughTheHelper(benchmark::State& state) {
  const std::string model = state.range(0) == 0 ? "openai/whisper-tiny" : "openai/whisper-base";
  TempDir dir;
  std::vector<Spoken> librivox, natural;
  for (const auto& clip : whisperReferenceClips())
    if (clip.kind == "librivox" && (!quickRuns() || librivox.size() < quickRuns()))
      librivox.push_back({clip.text, clip.path, double(clip.sampleCount) / 16000.0, bench::speechStartSeconds(clip.samples(), 1.0)});
  const auto sentences = naturalVoiceSet(NaturalSet::HeldOut, quickRuns() ? quickRuns() : 40);
  for (size_t i = 0; i < sentences.size(); ++i) {
    const std::string path = dir.path() + "/natural" + std::to_string(i) + ".wav";
    writeWav(path, sentences[i].samples);
    natural.push_back({sentences[i].text, path, double(sentences[i].samples.size()) / 16000.0,
                       bench::speechStartSeconds(sentences[i].samples, 32768.0)});
  }

  PulseServer pulse;
  std::string error;
  auto started = bench::startHelperOnWhisper(pulse, model, 2, &error);
  if (!started) {
    state.SkipWithError(error.c_str());
    return;
  }
  HelperProcess& helper = *started;
  helper.request({{"cmd", "configure"}, {"engine", "apple"}, {"hotkeysEnabled", false}}, "c", 20);

  WordErrors librivoxErrors, naturalErrors;
  std::vector<double> stopToText, firstPartial;
  double recordedSeconds = 0, recordingCpu = 0;
  int rid = 0;
  for (auto _ : state) {
    for (auto* set : {&librivox, &natural})
      for (const auto& spoken : *set) {
        const std::string id = std::to_string(++rid);
        auto started = helper.request({{"cmd", "start"}, {"mode", "dictation"}}, "s" + id, 20);
        if (!started || (*started)["ok"] != true) continue;
        const double cpuBefore = cpuSeconds(helper.pid());
        const auto playStart = Clock::now();
        ChildProcess playing = pulse.startPlayingIntoMicrophone(spoken.path);
        double partialAt = -1;
        helper.waitFor(
            [&](const Json& e) {
              if (partialAt < 0 && e["event"] == "partial") partialAt = secondsSince(playStart);
              return false;
            },
            spoken.seconds + 0.3);
        playing.wait(10);
        const double recorded = secondsSince(playStart);
        recordingCpu += cpuSeconds(helper.pid()) - cpuBefore;
        recordedSeconds += recorded;
        const auto stopAt = Clock::now();
        helper.send({{"cmd", "stop"}, {"rid", "t" + id}});
        std::optional<Json> transcript;
        helper.waitFor(
            [&](const Json& e) {
              if (partialAt < 0 && e["event"] == "partial") partialAt = secondsSince(playStart);
              if (e["event"] == "stopped") {
                // "stopped" comes as the recording ends: the text is timed from it.
              }
              if (e["event"] == "transcript") transcript = e;
              return e["event"] == "transcript";
            },
            60);
        if (!transcript) continue;
        stopToText.push_back(1000.0 * secondsSince(stopAt));
        if (partialAt >= 0) firstPartial.push_back(1000.0 * (partialAt - spoken.speechStarts));
        (set == &librivox ? librivoxErrors : naturalErrors) += englishWordErrors(spoken.text, (*transcript)["text"]);
      }
  }
  state.counters["librivox_wer_percent"] = 100.0 * librivoxErrors.rate();
  state.counters["natural_held_out_wer_percent"] = natural.empty() ? -1 : 100.0 * naturalErrors.rate();
  state.counters["natural_sentences"] = double(natural.size());
  state.counters["stop_to_transcript_median_ms"] = median(stopToText);
  state.counters["stop_to_transcript_max_ms"] = stopToText.empty() ? 0 : *std::max_element(stopToText.begin(), stopToText.end());
  state.counters["first_partial_median_ms"] = median(firstPartial);
  state.counters["first_partial_max_ms"] = firstPartial.empty() ? 0 : *std::max_element(firstPartial.begin(), firstPartial.end());
  // Below zero: text shown before the speech started (heard in the noise).
  state.counters["first_partial_min_ms"] = firstPartial.empty() ? 0 : *std::min_element(firstPartial.begin(), firstPartial.end());
  state.counters["recording_cores"] = recordedSeconds > 0 ? recordingCpu / recordedSeconds : 0;
}
BENCHMARK(BM_WhisperDictationThroughTheHelper)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orlin::testing
