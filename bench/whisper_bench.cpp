// The Whisper engine on 2 threads, with the hub's tiny and base checkpoints (argument 0: tiny,
// 1: base):
//   - resident memory with the model loaded and run, against the size of its weights, and the
//     time a load takes once the files are in the page cache;
//   - word error rate on the LibriVox recordings and on the held-out generated sentences
//     (normalised as the reference normalises English), with the encoder reading only the audio
//     (at least the floor the engine keeps) and with it reading the whole 30 s window;
//   - word error rate on the natural-voice dictation sets (piper voices, training and held-out),
//     with the engine's default options; skipped when their recordings are not cached;
//   - a 5 s dictation, samples in to text out, with the front end, encoder and decoder apart;
//   - the encoder against its matrix products alone (the same products through OpenBLAS, same
//     context, same threads), in the same run;
//   - a 60 s file, as its real-time factor;
//   - the time of the reference implementation on the same clips (its committed figures, made
//     by tests/whisper/reference/make_reference.py --time on this kind of machine) against ours.
// ORLIN_BENCH_RUNS=N hears only the first N recordings or sentences of each set (a quick pass).
#include "bench/bench_runs.h"
#include "tests/speech/generated_speech_corpus.h"
#include "tests/speech/natural_voice_corpus.h"
#include "tests/support/whisper_tiny.h"
#include "tests/whisper/english_normalizer.h"
#include "tests/whisper/reference_data.h"
#include "whisper/encoder.h"
#include "whisper/matmul.h"
#include "whisper/mel_frontend.h"
#include "whisper/model_impl.h"
#include "whisper/whisper.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>

namespace {

namespace whisper = orlin::whisper;
using Clock = std::chrono::steady_clock;
constexpr int kThreads = 2;

using orlin::bench::quickRuns;

template <typename T>
std::vector<T> firstRuns(std::vector<T> all) {
  if (quickRuns() && all.size() > quickRuns()) all.resize(quickRuns());
  return all;
}

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

const char* sizeOf(const benchmark::State& state) { return state.range(0) == 0 ? "tiny" : "base"; }

std::optional<std::string> folderOf(const std::string& size, std::string* error) {
  return orlin::testing::ensureWhisperModel("openai/whisper-" + size, error);
}

std::shared_ptr<const whisper::Model> modelOf(benchmark::State& state) {
  static std::map<std::string, std::shared_ptr<const whisper::Model>> loaded;
  const std::string size = sizeOf(state);
  auto& model = loaded[size];
  if (!model) {
    std::string error;
    const auto folder = folderOf(size, &error);
    if (!folder) {
      state.SkipWithError(("the checkpoint could not be had: " + error).c_str());
      return nullptr;
    }
    model = whisper::Model::load(*folder);
  }
  return model;
}

struct Utterance {
  std::string text;
  std::vector<float> samples;
};

const std::vector<Utterance>& librivox() {
  static const std::vector<Utterance> set = [] {
    std::vector<Utterance> out;
    for (const auto& clip : orlin::testing::whisperReferenceClips())
      if (clip.kind == "librivox") out.push_back({clip.text, clip.samples()});
    return firstRuns(std::move(out));
  }();
  return set;
}

std::vector<Utterance> spoken(orlin::testing::SpeechSet which) {
  std::vector<Utterance> out;
  for (auto& s : orlin::testing::speakSet(which, quickRuns())) {
    Utterance u{s.text, {}};
    for (int16_t v : s.samples) u.samples.push_back(static_cast<float>(v) / 32768.0f);
    out.push_back(std::move(u));
  }
  return out;
}

const std::vector<Utterance>& heldOut() {
  static const std::vector<Utterance> set = spoken(orlin::testing::SpeechSet::HeldOut);
  return set;
}

const std::vector<Utterance>& training() {
  static const std::vector<Utterance> set = spoken(orlin::testing::SpeechSet::Training);
  return set;
}

long residentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// First, while the process holds nothing else: what base costs in memory once it has run.
void BM_WhisperMemoryAndLoad(benchmark::State& state) {
  std::string error;
  const auto folder = folderOf(sizeOf(state), &error);
  if (!folder) {
    state.SkipWithError(error.c_str());
    return;
  }
  const long before = residentKilobytes();
  double loadMs = 0;
  long resident = 0;
  size_t weights = 0;
  for (auto _ : state) {
    whisper::Model::load(*folder);  // into the page cache
    const auto started = Clock::now();
    auto model = whisper::Model::load(*folder);
    loadMs = msSince(started);
    whisper::State decoding(model, kThreads);
    decoding.transcribe(librivox().front().samples);
    resident = residentKilobytes() - before;
    weights = model->info().weightBytes;
  }
  state.counters["load_ms"] = loadMs;
  state.counters["resident_mb"] = double(resident) / 1024.0;
  state.counters["weights_mb"] = double(weights) / 1048576.0;
  state.counters["resident_over_weights"] = double(resident) * 1024.0 / double(weights);
}
BENCHMARK(BM_WhisperMemoryAndLoad)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

// argument 1: the encoder's least context in seconds (30: the whole window, always; 0: the
// model's own floor, as the helper uses it).
void BM_WhisperWordErrorRate(benchmark::State& state) {
  auto model = modelOf(state);
  if (!model) return;
  const auto folder = folderOf(sizeOf(state), nullptr);
  const std::string normalizer = *folder + "/normalizer.json";
  whisper::State decoding(model, kThreads);
  whisper::DecodeOptions options;
  options.language = "en";
  options.minimumContextSeconds = state.range(1) == 0 ? model->info().contextFloorSeconds : double(state.range(1));
  orlin::testing::WordErrors librivoxErrors, heldOutErrors;
  double busy = 0, audio = 0;
  for (auto _ : state) {
    librivoxErrors = heldOutErrors = {};
    for (const auto* set : {&librivox(), &heldOut()})
      for (const auto& u : *set) {
        const auto started = Clock::now();
        const std::string text = decoding.transcribe(u.samples, options).text();
        busy += msSince(started) / 1000.0;
        audio += double(u.samples.size()) / 16000.0;
        (set == &librivox() ? librivoxErrors : heldOutErrors) += orlin::testing::englishWordErrors(u.text, text, normalizer);
      }
  }
  state.counters["librivox_wer_percent"] = 100.0 * librivoxErrors.rate();
  state.counters["held_out_wer_percent"] = 100.0 * heldOutErrors.rate();
  state.counters["held_out_sentences"] = double(heldOut().size());
  state.counters["real_time_factor"] = busy / audio;
  state.counters["context_floor_seconds"] = options.minimumContextSeconds;
}
BENCHMARK(BM_WhisperWordErrorRate)
    ->ArgsProduct({{0, 1}, {0, 8, 30}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The floor of the encoder's context is chosen here, on the generated training set (argument 1:
// the floor in seconds): the smallest that loses at most half a point of word error rate
// against the whole window with either model.
void BM_WhisperContextFloorOnTraining(benchmark::State& state) {
  auto model = modelOf(state);
  if (!model) return;
  const auto folder = folderOf(sizeOf(state), nullptr);
  whisper::State decoding(model, kThreads);
  whisper::DecodeOptions options;
  options.language = "en";
  options.minimumContextSeconds = double(state.range(1));
  orlin::testing::WordErrors errors;
  for (auto _ : state) {
    errors = {};
    for (const auto& u : training()) errors += orlin::testing::englishWordErrors(u.text, decoding.transcribe(u.samples, options).text(), *folder + "/normalizer.json");
  }
  state.counters["training_wer_percent"] = 100.0 * errors.rate();
  state.counters["training_words"] = double(errors.words);
}
BENCHMARK(BM_WhisperContextFloorOnTraining)
    ->ArgsProduct({{0, 1}, {8, 10, 12, 15, 20, 30}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Everyday dictation by natural voices (argument 1: 0 the training set, where settings are
// chosen; 1 the held-out set, for reporting), with the engine's default options.
void BM_WhisperNaturalVoices(benchmark::State& state) {
  auto model = modelOf(state);
  if (!model) return;
  using orlin::testing::NaturalSet;
  const NaturalSet which = state.range(1) == 0 ? NaturalSet::Training : NaturalSet::HeldOut;
  const auto set = orlin::testing::naturalVoiceSet(which, quickRuns());
  if (set.empty()) {
    state.SkipWithError("no natural voice recordings (see tests/speech/natural_voices/README.md)");
    return;
  }
  const std::string normalizer = *folderOf(sizeOf(state), nullptr) + "/normalizer.json";
  whisper::State decoding(model, kThreads);
  whisper::DecodeOptions options;
  options.language = "en";
  orlin::testing::WordErrors errors;
  double busy = 0, audio = 0;
  for (auto _ : state) {
    errors = {};
    for (const auto& s : set) {
      std::vector<float> samples;
      for (int16_t v : s.samples) samples.push_back(static_cast<float>(v) / 32768.0f);
      const auto started = Clock::now();
      const std::string text = decoding.transcribe(samples, options).text();
      busy += msSince(started) / 1000.0;
      audio += double(samples.size()) / 16000.0;
      errors += orlin::testing::englishWordErrors(s.text, text, normalizer);
    }
  }
  state.counters["wer_percent"] = 100.0 * errors.rate();
  state.counters["recordings"] = double(set.size());
  state.counters["words"] = double(errors.words);
  state.counters["real_time_factor"] = busy / audio;
}
BENCHMARK(BM_WhisperNaturalVoices)->ArgsProduct({{0, 1}, {0, 1}})->Iterations(1)->Unit(benchmark::kSecond);

// A 5 s dictation (a LibriVox recording of 5.3 s), samples in to text out.
void BM_WhisperDictation(benchmark::State& state) {
  auto model = modelOf(state);
  if (!model) return;
  const auto& samples = orlin::testing::whisperReferenceClip("librivox_0890").samples();
  whisper::State decoding(model, kThreads);
  whisper::DecodeOptions options;
  options.language = "en";
  decoding.transcribe(samples, options);  // warm
  whisper::Timings total;
  int runs = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(decoding.transcribe(samples, options));
    const auto& t = decoding.timings();
    total.features += t.features;
    total.encoder += t.encoder;
    total.decoder += t.decoder;
    total.decodedTokens += t.decodedTokens;
    ++runs;
  }
  state.counters["features_ms"] = total.features / runs;
  state.counters["encoder_ms"] = total.encoder / runs;
  state.counters["decoder_ms"] = total.decoder / runs;
  state.counters["tokens"] = double(total.decodedTokens) / runs;
  state.counters["audio_seconds"] = double(samples.size()) / 16000.0;
}
BENCHMARK(BM_WhisperDictation)->Arg(0)->Arg(1)->MinTime(2.0)->Unit(benchmark::kMillisecond);

// The encoder (argument 1: its context in seconds) against the matrix products it runs, alone.
void BM_WhisperEncoderAgainstItsProducts(benchmark::State& state) {
  auto model = modelOf(state);
  if (!model) return;
  const auto& m = model->impl();
  const auto& w = m.store.weights().encoder;
  const int positions = static_cast<int>(state.range(1)) * 50, frames = 2 * positions, d = m.config.width, bins = m.config.melBins;
  whisper::setMatrixThreads(kThreads);
  whisper::AudioEncoder encoder(m.store.weights(), m.config);
  const auto mel = whisper::logMelSpectrogram(orlin::testing::whisperReferenceClip("librivox_0870").samples(), bins);
  // The same products on buffers of the same shapes: the convolutions, the projections, the
  // attention of each head and the MLP of each layer.
  std::vector<float> a(size_t(frames) * std::max(bins * 3, 4 * d)), c(size_t(frames) * std::max(d * 3, 4 * d)), s(size_t(positions) * positions);
  auto products = [&] {
    whisper::multiplyTransposed(a.data(), bins * 3, w.conv1_weight, bins * 3, c.data(), d, frames, d, bins * 3);
    whisper::multiplyTransposed(a.data(), d * 3, w.conv2_weight, d * 3, c.data(), d, positions, d, d * 3);
    const int hd = d / m.config.encoderHeads;
    for (const auto& layer : w.layers) {
      for (const auto* l : {&layer.self_attn.q_proj, &layer.self_attn.k_proj, &layer.self_attn.v_proj, &layer.self_attn.out_proj, &layer.fc1,
                            &layer.fc2})
        whisper::multiplyTransposed(a.data(), l->in, l->weight, l->in, c.data(), l->out, positions, l->out, l->in);
      for (int h = 0; h < m.config.encoderHeads; ++h) {
        whisper::multiplyTransposed(a.data() + h * hd, d, c.data() + h * hd, d, s.data(), positions, positions, positions, hd);
        whisper::multiply(s.data(), positions, c.data() + h * hd, d, a.data() + h * hd, d, positions, hd, positions);
      }
    }
  };
  encoder.encode(mel.data(), 3000, 0, size_t(frames), positions);
  products();
  double encoderMs = 0, productsMs = 0;
  int runs = 0;
  for (auto _ : state) {
    auto started = Clock::now();
    benchmark::DoNotOptimize(encoder.encode(mel.data(), 3000, 0, size_t(frames), positions).data());
    encoderMs += msSince(started);
    started = Clock::now();
    products();
    productsMs += msSince(started);
    ++runs;
  }
  state.counters["encoder_ms"] = encoderMs / runs;
  state.counters["products_ms"] = productsMs / runs;
  state.counters["encoder_over_products"] = encoderMs / productsMs;
}
BENCHMARK(BM_WhisperEncoderAgainstItsProducts)
    ->Args({0, 10})->Args({0, 30})->Args({1, 7})->Args({1, 10})->Args({1, 30})->MinTime(1.0)->Unit(benchmark::kMillisecond);

// A 60 s recording: the LibriVox recordings one after another, with pauses, twice.
void BM_WhisperSixtySecondFile(benchmark::State& state) {
  auto model = modelOf(state);
  if (!model) return;
  std::vector<float> samples;
  const auto longClip = orlin::testing::whisperReferenceClip("long_librivox").samples();
  while (samples.size() < 60 * 16000) samples.insert(samples.end(), longClip.begin(), longClip.end());
  samples.resize(quickRuns() ? 35 * 16000 : 60 * 16000);
  whisper::State decoding(model, kThreads);
  whisper::DecodeOptions options;
  options.language = "en";
  double busy = 0;
  size_t segments = 0;
  for (auto _ : state) {
    const auto started = Clock::now();
    segments = decoding.transcribe(samples, options).segments.size();
    busy = msSince(started) / 1000.0;
  }
  state.counters["real_time_factor"] = busy / (double(samples.size()) / 16000.0);
  state.counters["windows"] = decoding.timings().windows;
  state.counters["segments"] = double(segments);
}
BENCHMARK(BM_WhisperSixtySecondFile)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

// Our time on the reference's timed clips (front end and decoding, greedy, 2 threads) against
// its committed figures; ORLIN_WHISPER_REFERENCE_TIMING names another timing file (written by
// make_reference.py --time in the same run, where PyTorch is installed).
void BM_WhisperAgainstTheReference(benchmark::State& state) {
  auto model = modelOf(state);
  if (!model) return;
  const char* other = std::getenv("ORLIN_WHISPER_REFERENCE_TIMING");
  std::ifstream file(other ? std::string(other) : orlin::testing::whisperReferenceDir() + "/reference_timing.json");
  const auto timing = nlohmann::json::parse(file, nullptr, false);
  const std::string name = std::string("openai/whisper-") + sizeOf(state);
  if (timing.is_discarded() || !timing["models"].contains(name)) {
    state.SkipWithError("no reference timing");
    return;
  }
  whisper::State decoding(model, kThreads);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    ours = theirs = 0;
    size_t clips = 0;
    for (const auto& [clip, seconds] : timing["models"][name]["clips"].items()) {
      if (quickRuns() && clips++ >= quickRuns()) break;
      const auto& reference = orlin::testing::whisperReferenceModel(sizeOf(state)).clips.at(clip);
      whisper::DecodeOptions options;
      options.language = reference.languageGiven ? reference.language : "";
      options.temperatures = {0.0};
      const auto samples = orlin::testing::whisperReferenceClip(clip).samples();
      const auto started = Clock::now();
      benchmark::DoNotOptimize(decoding.transcribe(samples, options));
      ours += msSince(started) / 1000.0;
      theirs += seconds.get<double>();
    }
  }
  state.counters["ours_seconds"] = ours;
  state.counters["reference_seconds"] = theirs;
  state.counters["ours_over_reference"] = ours / theirs;
}
BENCHMARK(BM_WhisperAgainstTheReference)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
