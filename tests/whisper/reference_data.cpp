/*
 * Turns the reference folder's JSON, WAV and raw float files into the structs that tests compare
 * against. The clip list comes from clips.json and carries paths and expected sizes, while audio
 * and features are read from disk on each call to the clip's own methods. Decoding results come
 * from one JSON file per model size. Clip list and models are cached in function-local statics, so
 * the references handed out stay valid until static destruction.
 */
#include "tests/whisper/reference_data.h"

#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace orlin::testing {
namespace {

using nlohmann::json;

// Parsing runs with exceptions turned off, so bad syntax comes back as a discarded value and is
// rethrown here with the path in the message.
json readJson(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  json parsed = json::parse(in, nullptr, false);
  if (parsed.is_discarded()) throw std::runtime_error("malformed JSON in " + path);
  return parsed;
}

// A path starting with "/" is kept; anything else is joined to the reference folder, so "a.wav"
// becomes whisperReferenceDir() + "/a.wav".
std::string absolute(const std::string& path) {
  return !path.empty() && path[0] == '/' ? path : whisperReferenceDir() + "/" + path;
}

WhisperReferenceDecoding readDecoding(const json& j) {
  WhisperReferenceDecoding d;
  d.start = j.at("start").get<std::vector<int>>();
  d.tokens = j.at("tokens").get<std::vector<int>>();
  d.text = j.at("text").get<std::string>();
  // The braces fill WhisperReferenceStep by position, so this order must match the field order.
  // Swapping the two token ids or two of the floats would still compile.
  for (const json& s : j.at("steps"))
    d.steps.push_back({s.at("token").get<int>(), s.at("logit").get<float>(), s.at("runner_up").get<int>(),
                       s.at("runner_up_logit").get<float>(), s.at("logprob").get<float>()});
  return d;
}

WhisperReferenceModel readModel(const std::string& size) {
  const json j = readJson(whisperReferenceDir() + "/whisper-" + size + ".json");
  WhisperReferenceModel m;
  m.model = j.at("model").get<std::string>();
  m.transformersVersion = j.at("versions").at("transformers").get<std::string>();
  m.torchVersion = j.at("versions").at("torch").get<std::string>();
  m.specialTokens = j.at("special_tokens").get<std::map<std::string, int>>();
  for (const auto& [name, c] : j.at("clips").items()) {
    WhisperReferenceResult r;
    r.language = c.at("language").get<std::string>();
    r.languageGiven = c.at("language_given").get<bool>();
    for (const json& l : c.at("language_probs"))
      r.languageProbs.push_back({l.at(0).get<std::string>(), l.at(1).get<double>()});
    r.noSpeechProb = c.at("no_speech_prob").get<double>();
    // Either decoding may be absent from the JSON; its optional then stays empty, and callers must
    // check before dereferencing.
    if (c.contains("timestamps")) r.timestamps = readDecoding(c.at("timestamps"));
    if (c.contains("notimestamps")) r.noTimestamps = readDecoding(c.at("notimestamps"));
    m.clips.emplace(name, std::move(r));
  }
  const json& lf = j.at("long_form");
  m.longForm.clip = lf.at("clip").get<std::string>();
  m.longForm.text = lf.at("text").get<std::string>();
  for (const json& s : lf.at("segments"))
    m.longForm.segments.push_back({s.at("start").get<double>(), s.at("end").get<double>(),
                                   s.at("tokens").get<std::vector<int>>(), s.at("text").get<std::string>(),
                                   s.at("window").get<size_t>()});
  for (const json& w : lf.at("windows")) m.longForm.windows.push_back(w.at("tokens").get<std::vector<int>>());
  const json& settings = lf.at("settings");
  m.longForm.temperatures = settings.at("temperature").get<std::vector<double>>();
  m.longForm.compressionRatioThreshold = settings.at("compression_ratio_threshold").get<double>();
  m.longForm.logprobThreshold = settings.at("logprob_threshold").get<double>();
  m.longForm.noSpeechThreshold = settings.at("no_speech_threshold").get<double>();
  return m;
}

}  // namespace

std::string whisperReferenceDir() { return std::string(ORLIN_SOURCE_DIR) + "/tests/whisper/reference"; }

std::vector<float> WhisperReferenceClip::samples() const {
  // libsndfile expects the format field to be zero when opening for reading, hence the zeroed
  // struct.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) throw std::runtime_error("cannot read " + path);
  // sf_readf_float counts in frames and writes one float per channel for each, so the buffer
  // allows for channels even though only mono is accepted further down.
  std::vector<float> out(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  const sf_count_t read = sf_readf_float(file, out.data(), info.frames);
  // Closed before the checks, so that the throw below does not leak the handle.
  sf_close(file);
  if (info.channels != 1 || info.samplerate != 16000 || read != info.frames)
    throw std::runtime_error(path + " is not 16 kHz mono");
  return out;
}

std::vector<float> WhisperReferenceClip::expectedFeatures() const {
  static_assert(std::endian::native == std::endian::little, "the feature files are little-endian");
  std::ifstream in(featurePath, std::ios::binary);
  std::vector<float> out(static_cast<size_t>(mels) * static_cast<size_t>(featureFrames));
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(float)));
  // A short file, or one that failed to open, leaves the stream in a failed state; peek() catches
  // extra bytes at the end. With 80 mels and 510 frames the file must hold exactly 40800 floats,
  // or 163200 bytes.
  if (!in || in.peek() != std::char_traits<char>::eof())
    throw std::runtime_error(featurePath + " does not hold " + std::to_string(out.size()) + " floats");
  return out;
}

const std::vector<WhisperReferenceClip>& whisperReferenceClips() {
  // Built once, on first use, even with several threads calling. If the lambda throws, the static
  // stays uninitialised and the next call tries again.
  static const std::vector<WhisperReferenceClip> clips = [] {
    const json j = readJson(whisperReferenceDir() + "/clips.json");
    std::vector<WhisperReferenceClip> list;
    for (const auto& [name, c] : j.at("clips").items()) {
      WhisperReferenceClip clip;
      clip.name = name;
      clip.path = absolute(c.at("path").get<std::string>());
      clip.kind = c.at("kind").get<std::string>();
      clip.text = c.at("text").get<std::string>();
      // A null language leaves the optional empty, which marks the clip as one whose language is
      // detected.
      if (c.at("language").is_string()) clip.language = c.at("language").get<std::string>();
      clip.sampleCount = c.at("samples").get<size_t>();
      const json& f = c.at("features");
      clip.mels = f.at("mels").get<int>();
      clip.featureFrames = f.at("frames").get<int>();
      clip.totalFrames = f.at("total_frames").get<int>();
      clip.featureMax = f.at("max").get<float>();
      clip.featureMin = f.at("min").get<float>();
      clip.featurePath = absolute(f.at("file").get<std::string>());
      list.push_back(std::move(clip));
    }
    return list;
  }();
  return clips;
}

const WhisperReferenceClip& whisperReferenceClip(const std::string& name) {
  for (const auto& clip : whisperReferenceClips())
    if (clip.name == name) return clip;
  throw std::runtime_error("no reference clip " + name);
}

const WhisperReferenceModel& whisperReferenceModel(const std::string& size) {
  static std::mutex mutex;
  static std::map<std::string, WhisperReferenceModel> models;
  // The lock is held while the file loads, so two threads asking for the same size do not both
  // parse it. If readModel throws, nothing is inserted and a later call retries.
  std::lock_guard lock(mutex);
  auto found = models.find(size);
  if (found == models.end()) found = models.emplace(size, readModel(size)).first;
  // Later insertions into a std::map do not move its elements, so this reference remains good
  // after the lock is released.
  return found->second;
}

}  // namespace orlin::testing
