// Chooses PocketSphinx decoder settings on the training set of generated speech only (the
// held-out set is for the speech benchmark to report on). First the starting cepstral mean and
// the options that change what is heard, one option at a time, each keeping the value with the
// fewest word errors; then the options that change the time taken, each keeping the fastest
// value whose word errors stay within the tolerance (1 %) of the best found. Run by hand, on a
// quiet machine, after changing the engine or its model; it takes about twenty minutes.
//
//   speech_tuning [--tolerance 0.01]               search from the helper's settings
//   speech_tuning --from -pip                      the same, resuming at that option
//   speech_tuning --show                           each training sentence as the helper hears it
//   speech_tuning --mean                           the cepstral mean a warm decoder learnt
//                                                  from the training set
//   --noise faint|white|pink                       only the training sentences with that noise
#include "platform/linux/pocketsphinx/pocketsphinx_engine.h"
#include "tests/speech/generated_speech_corpus.h"
#include "tests/speech/speech_fixtures.h"
#include "tests/speech/speech_scoring.h"

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <vector>

namespace {

using namespace orlin;
using platform::PocketSphinxSettings;

struct Candidate {
  PocketSphinxSettings settings;
  testing::SpeechScore score;
  std::array<float, 13> learntMean{};  // the warm decoder's cepstral mean after the set
};

// Options that change what is heard, tried two at a time (word errors do not depend on timing).
const std::vector<std::pair<std::string, std::vector<std::string>>> kAccuracy = {
    {"-lw", {"6.5", "8", "9"}},
    {"-wip", {"0.2", "0.65", "2", "5"}},
    {"-bestpathlw", {"7", "9.5", "12", "15", "18"}},
    {"-silprob", {"0.005", "0.05", "0.2", "0.5"}},
    {"-pip", {"0.5", "1.0", "2.0"}},
    {"-fwdflat", {"yes", "no"}},
};

// Options that mostly change the time taken, tried one at a time so that processor time is
// measured alone; each step keeps the fastest value that hears no worse than the tolerance.
const std::vector<std::pair<std::string, std::vector<std::string>>> kSpeed = {
    {"-maxhmmpf", {"30000", "10000", "5000", "3000"}},
    {"-beam", {"1e-48", "1e-40", "1e-32"}},
    {"-wbeam", {"7e-29", "1e-24", "1e-20"}},
    {"-pbeam", {"1e-48", "1e-40"}},
    {"-topn", {"4", "3", "2"}},
    {"-pl_window", {"5", "0", "10"}},
    {"-ds", {"1", "2"}},
};

std::string valueOf(const PocketSphinxSettings& s, const std::string& name) {
  for (const auto& [n, v] : s.options)
    if (n == name) return v;
  return "";
}

std::array<float, 13> learntMean(platform::PocketSphinxEngine& engine) {
  std::array<float, 13> mean{};
  auto model = engine.models().find("en-US");
  auto lease = engine.pool().acquire(*model);
  if (!lease) return mean;
  const feat_t* features = ps_get_feat(lease.value().get());
  for (size_t i = 0; i < mean.size() && static_cast<int>(i) < features->cmn_struct->veclen; ++i)
    mean[i] = MFCC2FLOAT(features->cmn_struct->cmn_mean[i]);
  return mean;
}

Candidate evaluate(const PocketSphinxSettings& settings, const std::vector<testing::SpokenSentence>& set) {
  platform::PocketSphinxEngine engine(platform::PocketSphinxModels::defaultRoot(), settings);
  Candidate c{settings, testing::scoreSentences(engine, set), {}};
  c.learntMean = learntMean(engine);
  return c;
}

// Each of the settings, two at a time (one per processor here), in their order.
std::vector<Candidate> evaluateInPairs(const std::vector<PocketSphinxSettings>& all,
                                       const std::vector<testing::SpokenSentence>& set) {
  std::vector<Candidate> out;
  for (size_t i = 0; i < all.size(); i += 2) {
    auto first = std::async(std::launch::async, evaluate, all[i], std::cref(set));
    if (i + 1 < all.size()) {
      Candidate second = evaluate(all[i + 1], set);
      out.push_back(first.get());
      out.push_back(std::move(second));
    } else {
      out.push_back(first.get());
    }
  }
  return out;
}

std::string meanText(const std::array<float, 13>& mean) {
  std::string out;
  char number[32];
  for (float v : mean) {
    std::snprintf(number, sizeof number, "%s%.2ff", out.empty() ? "" : ", ", v);
    out += number;
  }
  return out;
}

// "-lw 7 -beam 1e-40".
std::string describe(const PocketSphinxSettings& settings) {
  std::string out;
  for (const auto& [name, value] : settings.options) out += (out.empty() ? "" : " ") + name + " " + value;
  if (!settings.initialCepstralMean) out += std::string(out.empty() ? "" : " ") + "(model's cepstral mean)";
  return out.empty() ? "(engine defaults)" : out;
}

void print(const char* tag, const Candidate& c) {
  std::printf("%-5s wer %6.2f %%  exact %3.0f/%2.0f  cpu-rtf %.3f  | %s\n", tag, c.score.wordErrorPercent(),
              c.score.exact, c.score.sentences, c.score.cpuRealTimeFactor(), describe(c.settings).c_str());
  std::fflush(stdout);
}

// Fewer word errors by at least one word in the set; otherwise clearly faster.
bool hearsBetter(const Candidate& a, const Candidate& b) {
  if (a.score.edits + 0.5 < b.score.edits) return true;
  if (b.score.edits + 0.5 < a.score.edits) return false;
  return a.score.cpuRealTimeFactor() < b.score.cpuRealTimeFactor() * 0.9;
}

// Within the tolerance of the best accuracy found, and faster.
bool fasterWithin(const Candidate& a, const Candidate& b, double bestEdits, double tolerance) {
  return a.score.edits <= bestEdits * (1.0 + tolerance) + 0.5 &&
         a.score.cpuRealTimeFactor() < b.score.cpuRealTimeFactor() * 0.97;
}

int showSentences(const std::vector<testing::SpokenSentence>& set) {
  platform::PocketSphinxEngine engine;
  engine.prepare("en-US");
  for (const auto& s : set) {
    const std::string text = testing::recognise(engine, s.samples, true, 512);
    std::printf("%5.1f %%  %-32s %s\n        -> %s\n", 100.0 * testing::wordErrorRate(s.text, text), s.label().c_str(),
                s.text.c_str(), text.c_str());
  }
  return 0;
}

int printLearntMean(const std::vector<testing::SpokenSentence>& set) {
  const Candidate c = evaluate(PocketSphinxSettings::tuned(), set);
  print("mean", c);
  std::printf("the live cepstral mean after the set: {%s}\n", meanText(c.learntMean).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  double tolerance = 0.01;
  bool mean = false, show = false;
  std::string from, noise;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--tolerance") && i + 1 < argc) tolerance = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--mean")) mean = true;
    else if (!std::strcmp(argv[i], "--noise") && i + 1 < argc) noise = argv[++i];
    else if (!std::strcmp(argv[i], "--show")) show = true;
    else if (!std::strcmp(argv[i], "--from") && i + 1 < argc) from = argv[++i];
    else {
      std::fprintf(stderr, "usage: %s [--noise KIND] [--tolerance F] [--from OPTION] | --mean | --show\n", argv[0]);
      return 2;
    }
  }
  auto training = testing::speakSet(testing::SpeechSet::Training);
  if (!noise.empty())
    std::erase_if(training, [&](const testing::SpokenSentence& s) { return s.noise != noise; });
  if (training.empty()) {
    std::fprintf(stderr, "espeak-ng or sox failed\n");
    return 1;
  }
  if (mean) return printLearntMean(training);
  if (show) return showSentences(training);

  Candidate best = evaluate(PocketSphinxSettings::tuned(), training);
  print("start", best);
  print("deflt", evaluate(PocketSphinxSettings::engineDefaults(), training));
  // The starting cepstral mean first: the model's own, or what the warm decoder learnt here.
  // --from OPTION resumes at that option, from the helper's settings as they are.
  if (from.empty()) {
    PocketSphinxSettings model = best.settings, learnt = best.settings;
    model.initialCepstralMean.reset();
    learnt.initialCepstralMean = best.learntMean;
    for (const Candidate& c : evaluateInPairs({model, learnt}, training)) {
      print("  try", c);
      if (c.settings.initialCepstralMean) std::printf("        mean {%s}\n", meanText(*c.settings.initialCepstralMean).c_str());
      if (hearsBetter(c, best)) best = c;
    }
  }
  for (const auto& [name, values] : kAccuracy) {
    if (!from.empty() && from != name) continue;
    from.clear();
    std::vector<PocketSphinxSettings> candidates;
    for (const auto& value : values)
      if (valueOf(best.settings, name) != value) candidates.push_back(best.settings.with(name, value));
    Candidate step = best;
    for (const auto& c : evaluateInPairs(candidates, training)) {
      print("  try", c);
      if (hearsBetter(c, step)) step = c;
    }
    best = step;
    print("best", best);
  }
  // Processor time alone: the accuracy phase measured two at a time.
  best = evaluate(best.settings, training);
  print("alone", best);
  const double bestEdits = best.score.edits;
  for (const auto& [name, values] : kSpeed) {
    Candidate step = best;
    for (const auto& value : values) {
      if (valueOf(best.settings, name) == value) continue;
      const Candidate c = evaluate(best.settings.with(name, value), training);
      print("  try", c);
      if (fasterWithin(c, step, bestEdits, tolerance)) step = c;
    }
    best = step;
    print("best", best);
  }
  print("final", best);
  if (best.settings.initialCepstralMean)
    std::printf("starting cepstral mean {%s}\n", meanText(*best.settings.initialCepstralMean).c_str());
  return 0;
}
