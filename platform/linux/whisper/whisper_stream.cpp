#include "platform/linux/whisper/whisper_stream.h"

#include <algorithm>

namespace orlin::platform {

namespace {

// Roughly the decoder's prompt budget: a long bias list keeps its first entries.
constexpr size_t kPromptCharacters = 600;

// Whisper writes a word or two ("you", "Thank you.") for a window of silence; a recording whose
// loudest 50 ms stay below -60 dBFS (digital silence, a muted or unplugged microphone) holds
// nothing to hear.
bool silent(const std::vector<float>& samples) {
  constexpr size_t kFrame = 800;
  constexpr double kFloor = 1e-6;  // -60 dBFS as a mean square
  for (size_t start = 0; start < samples.size(); start += kFrame) {
    const size_t end = std::min(samples.size(), start + kFrame);
    double sum = 0;
    for (size_t i = start; i < end; ++i) sum += double(samples[i]) * samples[i];
    if (sum / double(end - start) > kFloor) return false;
  }
  return true;
}

SpeechRun wordOf(const std::vector<const whisper::Token*>& tokens) {
  SpeechRun run;
  double sum = 0;
  for (const auto* t : tokens) {
    run.text += t->text;
    sum += t->probability;
  }
  if (!tokens.empty()) run.confidence = std::clamp(sum / static_cast<double>(tokens.size()), 0.0, 1.0);
  return run;
}

}  // namespace

WhisperStream::WhisperStream(std::shared_ptr<const whisper::Model> model, int threads, std::string language,
                             std::vector<std::string> contextualStrings)
    : model_(std::move(model)), threads_(std::max(1, threads)), language_(std::move(language)),
      contextualStrings_(std::move(contextualStrings)) {}

Result<std::vector<SpeechResult>> WhisperStream::feed(std::span<const int16_t> samples) {
  samples_.reserve(samples_.size() + samples.size());
  for (int16_t s : samples) samples_.push_back(static_cast<float>(s) / 32768.0f);
  return std::vector<SpeechResult>{};
}

Result<std::vector<SpeechResult>> WhisperStream::finish() {
  if (finished_ || samples_.empty() || silent(samples_)) {
    finished_ = true;
    return std::vector<SpeechResult>{};
  }
  finished_ = true;
  try {
    whisper::State state(model_, threads_);
    whisper::DecodeOptions options;
    options.language = language_;
    options.prompt = promptOf(contextualStrings_);
    auto results = resultsOf(state.transcribe(samples_, options));
    samples_.clear();
    samples_.shrink_to_fit();
    return results;
  } catch (const std::exception& e) {
    return PlatformError{"whisper", 1, e.what()};
  }
}

std::vector<SpeechResult> WhisperStream::resultsOf(const whisper::Transcript& transcript) {
  std::vector<SpeechResult> out;
  for (const auto& segment : transcript.segments) {
    SpeechResult result;
    result.isFinal = true;
    result.startSec = segment.startSec;
    result.endSec = std::max(segment.startSec, segment.endSec);
    // A word starts at a token that starts with a space (or at the segment's first token).
    std::vector<const whisper::Token*> word;
    for (const auto& token : segment.tokens) {
      if (token.special || token.timestamp || token.text.empty()) continue;
      if (!word.empty() && token.text[0] == ' ') {
        result.runs.push_back(wordOf(word));
        word.clear();
      }
      word.push_back(&token);
    }
    if (!word.empty()) result.runs.push_back(wordOf(word));
    if (result.runs.empty() && !segment.text.empty()) result.runs.push_back({segment.text, std::nullopt});
    if (result.text().find_first_not_of(" \t\n") == std::string::npos) continue;
    if (out.empty()) {
      auto& first = result.runs.front().text;
      first.erase(0, first.find_first_not_of(' '));
    }
    out.push_back(std::move(result));
  }
  return out;
}

std::string WhisperStream::promptOf(const std::vector<std::string>& contextualStrings) {
  std::string prompt;
  for (const auto& s : contextualStrings) {
    if (s.find_first_not_of(" \t\r\n") == std::string::npos) continue;
    if (prompt.size() + s.size() + 2 > kPromptCharacters) break;
    prompt += (prompt.empty() ? "" : ", ") + s;
  }
  return prompt.empty() ? prompt : prompt + ".";
}

}  // namespace orlin::platform
