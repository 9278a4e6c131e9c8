/*
 * Plans a speech set by crossing sentences with voices and rates, then finds the recordings in a
 * cache and mixes noise into them. The plan needs only the sentence list; the audio also needs the
 * cache's manifest. When recordings are missing, the script that makes them is run once and the
 * cache is read again. The caller gets the whole plan, cut to its limit, or nothing.
 */
#include "tests/speech/natural_voice_corpus.h"

#include "tests/speech/noise_mixing.h"
#include "tests/speech/speech_fixtures.h"
#include "tests/support/child_process.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

namespace orlin::testing {

namespace {

const std::string kFolder = std::string(ORLIN_SOURCE_DIR) + "/tests/speech/natural_voices";

// A missing file gives null and malformed text a discarded value, without an exception. Neither is
// an object, which is what callers test for.
nlohmann::json readJson(const std::string& path) {
  std::ifstream in(path);
  if (!in) return nullptr;
  return nlohmann::json::parse(in, nullptr, false);
}

// A recording in the cache: its set, sentence, voice and rate (to two decimals).
using ClipKey = std::tuple<std::string, std::string, std::string, long>;
// Rates become whole hundredths so that they compare exactly as keys. Rounding matters: 1.15 x 100
// can come out just below 115, and truncation would give 114.
long centi(double scale) { return std::lround(scale * 100.0); }

// Incomplete entries and entries whose file is gone are skipped, so they count as missing
// recordings. A later entry for the same key replaces an earlier one.
std::map<ClipKey, std::string> cachedClips(const std::string& dir) {
  std::map<ClipKey, std::string> out;
  const auto manifest = readJson(dir + "/manifest.json");
  if (!manifest.is_object() || !manifest["clips"].is_array()) return out;
  for (const auto& c : manifest["clips"]) {
    if (!c.is_object() || !c["set"].is_string() || !c["sentence"].is_string() || !c["voice"].is_string() ||
        !c["length_scale"].is_number() || !c["file"].is_string())
      continue;
    const std::string file = dir + "/" + c["file"].get<std::string>();
    if (std::filesystem::exists(file))
      out[{c["set"], c["sentence"], c["voice"], centi(c["length_scale"].get<double>())}] = file;
  }
  return out;
}

// The name is both a key in sentences.json and the set field of the manifest, so both must use
// this spelling.
const char* setName(NaturalSet set) { return set == NaturalSet::Training ? "training" : "held_out"; }

// The files of the plan's recordings; empty when one is missing.
std::vector<std::string> filesOf(NaturalSet set, const std::vector<NaturalSentence>& plan, const std::string& dir) {
  const auto clips = cachedClips(dir);
  std::vector<std::string> files;
  for (const auto& s : plan) {
    const auto found = clips.find({setName(set), s.text, s.voice, centi(s.lengthScale)});
    // One gap empties the result, which keeps files[i] the recording of plan[i].
    if (found == clips.end()) return {};
    files.push_back(found->second);
  }
  return files;
}

bool runScript(const std::string& dir) {
  const char* python = std::getenv("ORLIN_PIPER_PYTHON");
  if (!python || !*python) return false;
  ChildProcess::Options options;
  options.env["ORLIN_NATURAL_VOICES"] = dir;
  std::fprintf(stderr, "making the natural voice recordings in %s\n", dir.c_str());
  return ChildProcess::run({python, kFolder + "/make_natural_voices.py"}, options, 3600) == 0;
}

}  // namespace

std::string NaturalSentence::label() const {
  char rate[16];
  std::snprintf(rate, sizeof rate, "x%.1f", lengthScale);
  return voice + " " + rate + " " + noiseLabel(noise, noiseDb);
}

std::vector<NaturalSentence> naturalVoicePlan(NaturalSet set) {
  const auto lists = readJson(kFolder + "/sentences.json");
  if (!lists.is_object()) return {};
  const auto& noises = speechNoiseConditions();
  std::vector<NaturalSentence> plan;
  size_t i = 0;
  for (const auto& text : lists[setName(set)]) {
    // Voice and rate step together (k); the noise steps with the sentence on top of them, so
    // that each voice at each rate meets every noise condition.
    size_t k = 0;
    for (const auto& voice : lists["voices"])
      for (const auto& scale : lists["length_scales"]) {
        NaturalSentence s;
        s.text = text;
        s.voice = voice["name"];
        s.lengthScale = scale;
        // With four conditions, the third sentence (i = 2) at k = 5 takes (2 + 5) % 4 = 3, and the
        // next sentence gives that voice and rate entry 0. Four sentences therefore cover all
        // conditions.
        const NoiseCondition& n = noises[(i + k++) % noises.size()];
        s.noise = n.kind;
        s.noiseDb = n.snrDb;
        plan.push_back(std::move(s));
      }
    ++i;
  }
  return plan;
}

std::string naturalVoiceCacheDir() {
  if (const char* named = std::getenv("ORLIN_NATURAL_VOICES"); named && *named) return named;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "/tmp") + "/.cache/orlin/natural-voices";
}

std::vector<NaturalSentence> naturalVoiceSet(NaturalSet set, size_t limit) {
  std::vector<NaturalSentence> plan = naturalVoicePlan(set);
  // Cutting comes before the lookup, so recordings beyond the limit may be missing.
  if (limit && plan.size() > limit) plan.resize(limit);
  if (plan.empty()) return {};
  const std::string dir = naturalVoiceCacheDir();
  std::vector<std::string> files = filesOf(set, plan, dir);
  if (files.empty() && runScript(dir)) files = filesOf(set, plan, dir);
  if (files.empty()) return {};
  for (size_t i = 0; i < plan.size(); ++i) {
    const std::vector<int16_t> spoken = readSamples(files[i]);
    if (spoken.empty()) return {};
    // The seed depends on the position alone: 7919 for the first, 15838 for the second. Recordings
    // differ in their noise, but a smaller limit leaves it unchanged.
    plan[i].samples = mixNoise(spoken, plan[i].noise, plan[i].noiseDb, 7919u * static_cast<uint32_t>(i + 1));
  }
  return plan;
}

}  // namespace orlin::testing
