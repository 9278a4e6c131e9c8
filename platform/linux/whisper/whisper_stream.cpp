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

// Where the speech of the last segment a pass heard ends, its end timestamp at sample `end`.
// Whisper's end timestamps come early now and then (tiny's by as much as half a second): the audio
// let go at one would leave the segment's last word to be heard again in the rest ("today.
// today.", "today. Thank you."). The first 50 ms frame from `end` on, up to `limit`, that is within
// 6 dB of the quietest frame heard after `end`; `end` itself where none is that quiet.
size_t endOfSpeech(const std::vector<float>& samples, size_t end, size_t limit) {
  constexpr size_t kFrame = 800;
  std::vector<double> energies;
  for (size_t start = end; start + kFrame <= samples.size(); start += kFrame) {
    double sum = 0;
    for (size_t i = start; i < start + kFrame; ++i) sum += double(samples[i]) * samples[i];
    energies.push_back(sum / kFrame);
  }
  if (energies.empty()) return end;
  const double quiet = std::max(4 * *std::min_element(energies.begin(), energies.end()), 1e-9);
  for (size_t k = 0; k < energies.size() && end + k * kFrame <= limit; ++k)
    if (energies[k] <= quiet) return end + k * kFrame;
  return end;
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
                             std::vector<std::string> contextualStrings, bool provisional, std::shared_ptr<FairTurns> turns,
                             std::vector<std::pair<std::string, std::string>> candidates)
    : model_(std::move(model)),
      threads_(std::max(1, threads)),
      language_(std::move(language)),
      prompt_(promptOf(contextualStrings)),
      provisional_(provisional),
      turns_(std::move(turns)),
      candidates_(std::move(candidates)),
      agreement_(model_->info().timestampBegin) {}

whisper::Transcript WhisperStream::recognise(whisper::State& state, bool provisional, const std::vector<int>& prefix,
                                             const std::vector<float>& prefixProbabilities) {
  whisper::DecodeOptions options;
  options.prefix = prefix;
  options.prefixProbabilities = prefixProbabilities;
  options.language = language_;
  if (!candidates_.empty()) {
    options.language.clear();
    for (const auto& [code, locale] : candidates_) options.candidates.push_back(code);
  }
  if (provisional) {
    // Provisional text is read once and replaced: no fallback at higher temperatures, and no
    // more tokens than the speech could hold (a pass that repeats itself ends early).
    options.temperatures = {0.0};
    options.maxTextTokens = std::min(224, 8 + static_cast<int>(speechSeconds() * 8));
    // Half a second into speech, the model often judges the window to hold none; the level has
    // said otherwise, and a word shown now is worth more than its doubt.
    if (firstPassIntoSpeech_) options.noSpeechThreshold = 1.0;
  }
  // Only the words to expect: prompted with its own earlier text, tiny wrote earlier sentences
  // again into the silence after the speech.
  options.prompt = prompt_;
  std::lock_guard turn(*turns_);
  auto transcript = state.transcribe(held_, options);
  for (const auto& [code, locale] : candidates_)
    if (code == transcript.language) heardLocale_ = locale;
  return transcript;
}

Result<std::vector<SpeechResult>> WhisperStream::feed(std::span<const int16_t> samples) {
  const size_t before = held_.size();
  for (int16_t s : samples) held_.push_back(static_cast<float>(s) / 32768.0f);
  if (!provisional_) return std::vector<SpeechResult>{};
  const bool wasSpeaking = speaking();
  onset_.feed({held_.data() + before, held_.size() - before});
  // Speech has started: the passes are counted from its start.
  if (!wasSpeaking && speaking()) {
    dueAt_ = std::max(*onset_.lastRise(), passedAt_) + kPassEverySamples;
    firstPassIntoSpeech_ = true;
    speechFrom_ = *onset_.lastRise();
  }
  const size_t now = heldFrom_ + held_.size();
  if (now < dueAt_) return std::vector<SpeechResult>{};
  if (!speaking()) {
    dueAt_ = now + kPassEverySamples;
    letGoAllButASecond();
    return std::vector<SpeechResult>{};
  }
  try {
    return pass();
  } catch (const std::exception& e) {
    return PlatformError{"whisper", 1, e.what()};
  }
}

bool WhisperStream::speaking() const {
  const auto rise = onset_.lastRise();
  return wordsInLastPass_ || (rise && *rise >= heldFrom_);
}

double WhisperStream::speechSeconds() const {
  const size_t end = heldFrom_ + held_.size();
  return static_cast<double>(end - std::clamp(speechFrom_, heldFrom_, end)) / kRate;
}

void WhisperStream::letGoAllButASecond() { letGo(held_.size() > kRate ? held_.size() - kRate : 0); }

std::vector<SpeechResult> WhisperStream::pass() {
  std::vector<SpeechResult> out;
  passedAt_ = heldFrom_ + held_.size();
  dueAt_ = passedAt_ + kPassEverySamples;
  wordsInLastPass_ = false;
  if (silent(held_)) {
    letGoAllButASecond();
    return out;
  }
  // One core while recording; the first words of speech on every thread, to show them sooner.
  if (!passState_) passState_ = std::make_unique<whisper::State>(model_, 1);
  passState_->setThreads(firstPassIntoSpeech_ ? threads_ : 1);
  const whisper::Transcript transcript = recognise(*passState_, true);
  firstPassIntoSpeech_ = false;
  const auto& segments = transcript.segments;
  if (segments.empty()) {
    letGoAllButASecond();
    return out;
  }
  wordsInLastPass_ = true;
  std::vector<int> tokens;
  std::vector<float> probabilities;
  for (const auto& segment : segments)
    for (const auto& token : segment.tokens) {
      tokens.push_back(token.id);
      probabilities.push_back(token.probability);
    }
  agreement_.take(tokens, probabilities, wordsOf(segments));
  // The segments the agreement holds whole; past the longest hold, all but the last one.
  size_t agreed = 0, count = 0;
  for (const auto& segment : segments) {
    if (count + segment.tokens.size() > agreement_.keptTokens().size()) break;
    // A segment is settled once a second of what follows it has been heard as well.
    if (segment.endSec > heldSeconds() - kSettleAfterSeconds) break;
    count += segment.tokens.size();
    ++agreed;
  }
  if (agreed == 0 && held_.size() > kLongestHeldSamples) agreed = std::max<size_t>(1, segments.size() - 1);
  std::vector<std::string> shownWords = agreement_.shownWords();
  if (agreed > 0) {
    settle(segments, agreed, out);
    shownWords = wordsOf({segments.begin() + static_cast<long>(agreed), segments.end()});
  }
  SpeechResult shown = provisional(shownWords);
  if (!shown.runs.empty() || !out.empty()) out.push_back(std::move(shown));
  return out;
}

void WhisperStream::settle(const std::vector<whisper::Segment>& segments, size_t count, std::vector<SpeechResult>& out) {
  const std::vector<whisper::Segment> settled(segments.begin(), segments.begin() + static_cast<long>(count));
  auto finals = resultsOf(settled, static_cast<double>(heldFrom_) / kRate, heldSeconds(), !anyFinal_);
  for (auto& r : finals) {
    r.locale = heardLocale_;
    anyFinal_ = true;
    out.push_back(std::move(r));
  }
  size_t end = static_cast<size_t>(std::clamp(settled.back().endSec, 0.0, heldSeconds()) * kRate);
  // After the last segment heard, up to the last half second, which is kept for a word to start in.
  if (count == segments.size() && held_.size() > end + kRate / 2) end = endOfSpeech(held_, end, held_.size() - kRate / 2);
  letGo(end);
}

void WhisperStream::letGo(size_t samples) {
  samples = std::min(samples, held_.size());
  if (samples == 0) return;
  held_.erase(held_.begin(), held_.begin() + static_cast<long>(samples));
  heldFrom_ += samples;
  agreement_ = PassAgreement(model_->info().timestampBegin);
}

SpeechResult WhisperStream::provisional(const std::vector<std::string>& words) const {
  SpeechResult result;
  result.isFinal = false;
  result.locale = heardLocale_;
  result.startSec = static_cast<double>(heldFrom_) / kRate;
  result.endSec = result.startSec + heldSeconds();
  for (auto word : words) {
    if (result.runs.empty() && !anyFinal_) word.erase(0, word.find_first_not_of(' '));
    if (!word.empty()) result.runs.push_back({word, std::nullopt});
  }
  return result;
}

Result<std::vector<SpeechResult>> WhisperStream::finish() {
  // A dictation's rest holds nothing to hear when no speech has started in it since the last
  // pass that heard words.
  if (finished_ || held_.empty() || silent(held_) || (provisional_ && !speaking())) {
    finished_ = true;
    return std::vector<SpeechResult>{};
  }
  finished_ = true;
  try {
    passState_.reset();
    whisper::State state(model_, threads_);
    // The segments two passes agreed on are taken as they are: only the rest is decoded.
    const auto transcript = recognise(state, false, agreement_.keptTokens(), agreement_.keptProbabilities());
    auto results = resultsOf(transcript.segments, static_cast<double>(heldFrom_) / kRate, heldSeconds(), !anyFinal_);
    for (auto& r : results) r.locale = heardLocale_;
    held_.clear();
    held_.shrink_to_fit();
    return results;
  } catch (const std::exception& e) {
    return PlatformError{"whisper", 1, e.what()};
  }
}

std::vector<std::string> WhisperStream::wordsOf(const std::vector<whisper::Segment>& segments) {
  std::vector<std::string> words;
  for (const auto& segment : segments)
    for (const auto& token : segment.tokens) {
      if (token.special || token.timestamp || token.text.empty()) continue;
      if (words.empty() || token.text[0] == ' ')
        words.push_back(token.text);
      else
        words.back() += token.text;
    }
  return words;
}

std::vector<SpeechResult> WhisperStream::resultsOf(const std::vector<whisper::Segment>& segments, double offsetSec, double heldSec, bool first) {
  std::vector<SpeechResult> out;
  for (const auto& segment : segments) {
    SpeechResult result;
    result.isFinal = true;
    result.startSec = offsetSec + std::clamp(segment.startSec, 0.0, heldSec);
    result.endSec = offsetSec + std::clamp(segment.endSec, segment.startSec < heldSec ? std::max(segment.startSec, 0.0) : heldSec, heldSec);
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
    if (first && out.empty()) {
      auto& text = result.runs.front().text;
      text.erase(0, text.find_first_not_of(' '));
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
