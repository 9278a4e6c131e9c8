// Speech recognition quality and speed with the installed PocketSphinx model, each with the
// helper's settings (argument 0) and, where it compares, the engine's own defaults (1):
//   - word error rate and real-time factor of whole-file recognition on the LibriVox
//     recordings of pocketsphinx-testdata (their reference text is in the same folder);
//   - word error rate on the held-out set of generated speech (tests/speech/
//     generated_speech_corpus.h), which the settings were not chosen on (bench/speech_tuning);
//   - real-time factor of live recognition (provisional results, 512-sample buffers);
//   - word error rate of live recognition on generated speech (espeak-ng) that follows 0 to
//     15 seconds of digital silence or faint noise, as call audio and hesitant speakers do;
//   - the time finish() takes after 5 seconds of dictation (what "stop" waits for).
// ORLIN_BENCH_RUNS=N hears only the first N recordings or sentences of each set (a quick pass).
#include "bench/bench_runs.h"
#include "platform/linux/pocketsphinx/pocketsphinx_engine.h"
#include "platform/linux/services/sndfile_files.h"
#include "tests/speech/generated_speech_corpus.h"
#include "tests/speech/speech_fixtures.h"
#include "tests/speech/speech_scoring.h"
#include "tests/support/child_process.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace orlin;
using Clock = std::chrono::steady_clock;

using testing::threadCpuSeconds;  // the machine may be busy with other work

using bench::quickRuns;

// How many recordings of a set of `all` to hear.
size_t runs(size_t all) { return quickRuns() ? std::min(all, quickRuns()) : all; }

platform::PocketSphinxSettings settingsOf(const benchmark::State& state) {
  return state.range(0) == 0 ? platform::PocketSphinxSettings::tuned() : platform::PocketSphinxSettings::engineDefaults();
}

constexpr const char* kLibrivox = "/usr/share/pocketsphinx/test/data/librivox";

platform::PocketSphinxEngine& engine() {
  static platform::PocketSphinxEngine instance;
  static bool prepared = (instance.prepare("en-US"), true);
  (void)prepared;
  return instance;
}

std::string recognise(const std::vector<int16_t>& samples, bool volatileResults, size_t buffer,
                      platform::SpeechEngine& speech = engine()) {
  return testing::recognise(speech, samples, volatileResults, buffer);
}

struct Recording {
  std::string id;
  std::string reference;
  std::vector<int16_t> samples;
};

std::vector<int16_t> readWav(const std::string& path) {
  platform::SndfileAudioFiles files;
  auto reader = files.open(path);
  if (!reader || reader.value()->format().channels != 1 || reader.value()->format().sampleRate != 16000) return {};
  std::vector<float> buffer;
  std::vector<int16_t> out;
  while (true) {
    auto n = reader.value()->read(buffer, 4096);
    if (!n || n.value() == 0) break;
    for (float f : buffer) out.push_back(static_cast<int16_t>(std::clamp(f, -1.0f, 1.0f) * 32767.0f));
  }
  return out;
}

const std::vector<Recording>& librivox() {
  static const std::vector<Recording> recordings = [] {
    std::vector<Recording> out;
    std::ifstream transcription(std::string(kLibrivox) + "/transcription");
    std::string line;
    while (std::getline(transcription, line)) {
      const auto open = line.rfind('('), close = line.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      Recording r;
      r.id = line.substr(open + 1, close - open - 1);
      std::istringstream words(line.substr(0, open));
      std::string w;
      while (words >> w)
        if (w != "<s>" && w != "</s>") r.reference += (r.reference.empty() ? "" : " ") + w;
      r.samples = readWav(std::string(kLibrivox) + "/" + r.id + ".wav");
      if (!r.samples.empty()) out.push_back(std::move(r));
    }
    out.resize(runs(out.size()));
    return out;
  }();
  return recordings;
}

void BM_LibrivoxWordErrorRate(benchmark::State& state) {
  const auto& recordings = librivox();
  if (recordings.empty()) {
    state.SkipWithError("pocketsphinx-testdata is not installed");
    return;
  }
  platform::PocketSphinxEngine speech(platform::PocketSphinxModels::defaultRoot(), settingsOf(state));
  speech.prepare("en-US");
  double edits = 0, words = 0, audio = 0, busy = 0, cpu = 0;
  for (auto _ : state) {
    edits = words = audio = busy = cpu = 0;
    for (const auto& r : recordings) {
      const auto start = Clock::now();
      const double cpuStart = threadCpuSeconds();
      const std::string text = recognise(r.samples, false, 4096, speech);
      busy += std::chrono::duration<double>(Clock::now() - start).count();
      cpu += threadCpuSeconds() - cpuStart;
      audio += static_cast<double>(r.samples.size()) / 16000.0;
      const double n = static_cast<double>(testing::normalizedWords(r.reference).size());
      edits += testing::wordErrorRate(r.reference, text) * n;
      words += n;
    }
  }
  state.counters["wer_percent"] = 100.0 * edits / words;
  state.counters["real_time_factor"] = busy / audio;
  state.counters["cpu_real_time_factor"] = cpu / audio;
  state.counters["audio_seconds"] = audio;
}
BENCHMARK(BM_LibrivoxWordErrorRate)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// Generated sentences the settings were not chosen on: voices, rates and noise levels mixed.
void BM_HeldOutWordErrorRate(benchmark::State& state) {
  static const auto heldOut = testing::speakSet(testing::SpeechSet::HeldOut, quickRuns());
  if (heldOut.empty()) {
    state.SkipWithError("espeak-ng or sox failed");
    return;
  }
  testing::SpeechScore score;
  for (auto _ : state) {
    platform::PocketSphinxEngine speech(platform::PocketSphinxModels::defaultRoot(), settingsOf(state));
    score = testing::scoreSentences(speech, heldOut);
  }
  state.counters["wer_percent"] = score.wordErrorPercent();
  state.counters["exact_percent"] = 100.0 * score.exact / score.sentences;
  state.counters["cpu_real_time_factor"] = score.cpuRealTimeFactor();
  state.counters["sentences"] = score.sentences;
}
BENCHMARK(BM_HeldOutWordErrorRate)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

void BM_LiveRealTimeFactor(benchmark::State& state) {
  const auto& recordings = librivox();
  if (recordings.empty()) {
    state.SkipWithError("pocketsphinx-testdata is not installed");
    return;
  }
  const auto& samples = recordings.front().samples;
  engine();  // loaded before the clock starts
  double busy = 0, cpu = 0;
  int runs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const double cpuStart = threadCpuSeconds();
    benchmark::DoNotOptimize(recognise(samples, true, 512));
    busy += std::chrono::duration<double>(Clock::now() - start).count();
    cpu += threadCpuSeconds() - cpuStart;
    ++runs;
  }
  const double seconds = static_cast<double>(samples.size()) / 16000.0;
  state.counters["real_time_factor"] = busy / runs / seconds;
  state.counters["cpu_real_time_factor"] = cpu / runs / seconds;
}
BENCHMARK(BM_LiveRealTimeFactor)->Iterations(1)->Unit(benchmark::kMillisecond);

// Sentences spoken by espeak-ng (with faint noise), each after a lead-in of silence or noise,
// each recognised by a newly loaded decoder.
struct LeadIn {
  double seconds;
  bool noise;
};

std::vector<int16_t> leadIn(LeadIn lead) {
  std::vector<int16_t> out(static_cast<size_t>(lead.seconds * 16000));
  uint32_t seed = 12345;
  if (lead.noise)
    for (auto& s : out) {
      seed = seed * 1664525u + 1013904223u;
      s = static_cast<int16_t>(static_cast<int>(seed >> 16) % 131 - 65);  // about -60 dBFS
    }
  return out;
}

void BM_GeneratedSpeechAfterLeadIn(benchmark::State& state) {
  static const std::vector<std::string> sentences = {
      "please remember to water the plants on friday",
      "the meeting has been moved to three o'clock",
      "can you send me the report before lunch",
      "we should book the flights for next week",
      "my brother is coming to visit in june",
      "turn left at the second traffic light",
  };
  testing::TempDir dir;
  std::vector<std::vector<int16_t>> spoken;
  for (size_t i = 0; i < sentences.size(); ++i) {
    const std::string wav = dir.path() + "/s" + std::to_string(i) + ".wav";
    if (!testing::makeSpeechWav(wav, {sentences[i]})) {
      state.SkipWithError("espeak-ng or sox failed");
      return;
    }
    spoken.push_back(testing::readSamples(wav));
  }
  const std::vector<LeadIn> leads = {{0, false}, {3, false}, {6, false}, {15, false}, {3, true}, {6, true}, {15, true}};
  double edits = 0, words = 0, exact = 0, heard = 0;
  for (auto _ : state) {
    for (size_t l = 0; l < runs(leads.size()); ++l)
      for (size_t i = 0; i < runs(sentences.size()); ++i) {
        const LeadIn& lead = leads[l];
        std::vector<int16_t> samples = leadIn(lead);
        samples.insert(samples.end(), spoken[i].begin(), spoken[i].end());
        // A newly loaded decoder, as the first recording after start and every meeting source get.
        platform::PocketSphinxEngine fresh;
        const std::string text = recognise(samples, true, 512, fresh);
        const double n = static_cast<double>(testing::normalizedWords(sentences[i]).size());
        const double wer = testing::wordErrorRate(sentences[i], text);
        edits += wer * n;
        words += n;
        exact += wer == 0 ? 1 : 0;
        ++heard;
      }
  }
  state.counters["wer_percent"] = 100.0 * edits / words;
  state.counters["exact_percent"] = 100.0 * exact / heard;
}
BENCHMARK(BM_GeneratedSpeechAfterLeadIn)->Iterations(1)->Unit(benchmark::kSecond);

void BM_FinishAfterFiveSecondDictation(benchmark::State& state) {
  const auto& recordings = librivox();
  if (recordings.empty()) {
    state.SkipWithError("pocketsphinx-testdata is not installed");
    return;
  }
  std::vector<int16_t> samples = recordings.front().samples;
  samples.resize(std::min<size_t>(samples.size(), 5 * 16000));
  for (auto _ : state) {
    state.PauseTiming();
    auto stream = engine().openStream({"en-US", {}, true});
    for (size_t at = 0; at < samples.size(); at += 512)
      benchmark::DoNotOptimize(stream.value()->feed(std::span(samples).subspan(at, std::min<size_t>(512, samples.size() - at))));
    state.ResumeTiming();
    benchmark::DoNotOptimize(stream.value()->finish());
    state.PauseTiming();
    stream.value().reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FinishAfterFiveSecondDictation)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
