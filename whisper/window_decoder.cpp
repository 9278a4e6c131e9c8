/*
 * Turns the audio a TextDecoder has been given into language probabilities or a scored token
 * sequence. The usual path is detectLanguage, then decode once per temperature; decode builds the
 * start sequence, feeds it, and repeats filter, choose, score and feed until end-of-text or a
 * limit. Both methods share the logits buffers and the decoder's cached tokens, so calls on one
 * instance must not overlap. A start token left behind by detectLanguage serves a single following
 * decode.
 */
#include "whisper/window_decoder.h"

#include "whisper/logit_filters.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace orlin::whisper {

double compressionRatio(const std::string& text) {
  if (text.empty()) return 0;
  // compressBound is zlib's worst case, so the buffer cannot be too small. size goes in as the
  // capacity and comes back as the bytes written.
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::vector<Bytef> out(size);
  if (compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    return 0;
  // 200 bytes that compress to 50 give 4.0; very short text can fall below 1 because of zlib's own
  // header.
  return double(text.size()) / double(size);
}

WindowDecoder::WindowDecoder(const ModelConfig& config, const Tokenizer& tokenizer, TextDecoder& decoder)
    : c_(config), tokenizer_(tokenizer), decoder_(decoder) {}

std::vector<std::pair<std::string, double>> WindowDecoder::detectLanguage(const std::vector<std::string>& candidates) {
  std::vector<std::pair<std::string, double>> out;
  // With no language table the decoder isn't touched and nothing is cached.
  if (c_.languages.empty()) return {{"en", 1.0}};
  decoder_.truncate(0);
  decoder_.forward({c_.special.startOfTranscript}, {0}, logits_);
  sotCached_ = true;
  logSoftmax(std::span<const float>(logits_.data(), size_t(c_.vocabularySize)), logProbabilities_);
  // Saved here because a decode that reuses this step never sees these logits again.
  noSpeechFromCache_ = std::exp(logProbabilities_[size_t(c_.special.noSpeech)]);
  std::vector<std::pair<std::string, int>> allowed;
  for (const auto& lang : c_.languages)
    if (candidates.empty() || std::find(candidates.begin(), candidates.end(), lang.first) != candidates.end()) allowed.push_back(lang);
  // If no candidate is in the table, all its languages compete instead of none.
  if (allowed.empty()) allowed = c_.languages;
  float highest = -INFINITY;
  for (const auto& [code, token] : allowed) highest = std::max(highest, logits_[size_t(token)]);
  double sum = 0;
  // Subtracting the highest logit makes the largest term exactly 1, so exp cannot overflow and the
  // sum cannot be zero. Logits 12 and 10 become 1 and 0.135, giving about 0.88 and 0.12.
  for (const auto& [code, token] : allowed) sum += std::exp(double(logits_[size_t(token)]) - highest);
  for (const auto& [code, token] : allowed) out.emplace_back(code, std::exp(double(logits_[size_t(token)]) - highest) / sum);
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

std::vector<int> WindowDecoder::startSequence(const std::vector<int>& prompt, const std::string& language, const DecodeOptions& options,
                                              size_t* sotIndex) const {
  std::vector<int> tokens;
  if (!prompt.empty()) {
    tokens.push_back(c_.special.startOfPrev);
    // The 1 leaves room for startOfPrev: with a context of 448, the last 223 prompt tokens are
    // kept, 224 in all.
    const size_t keep = std::min(prompt.size(), size_t(c_.textContext / 2 - 1));
    tokens.insert(tokens.end(), prompt.end() - static_cast<long>(keep), prompt.end());
  }
  if (sotIndex) *sotIndex = tokens.size();
  tokens.push_back(c_.special.startOfTranscript);
  if (c_.multilingual) {
    auto lang = std::find_if(c_.languages.begin(), c_.languages.end(), [&](const auto& l) { return l.first == language; });
    // An unknown code falls back to the table's first language, so a multilingual config needs a
    // non-empty table.
    tokens.push_back(lang != c_.languages.end() ? lang->second : c_.languages.front().second);
    tokens.push_back(options.translate ? c_.special.translate : c_.special.transcribe);
  }
  if (!options.timestamps) tokens.push_back(c_.special.noTimestamps);
  return tokens;
}

WindowResult WindowDecoder::decode(const std::vector<int>& prompt, const std::string& language, const DecodeOptions& options,
                                   double temperature, int audioTimestamps, const std::vector<int>& prefix,
                                   const std::vector<float>& prefixProbabilities, std::mt19937& random, int* decodedTokens) {
  size_t sotIndex = 0;
  const std::vector<int> initial = startSequence(prompt, language, options, &sotIndex);
  // The prefix must fit in the window's share of the context, and hold tokens of the vocabulary.
  std::vector<int> taken;
  for (int t : prefix) {
    // Stops at the first unusable token rather than skipping it, so what is taken stays an
    // unbroken beginning of the prefix.
    if (t < 0 || t >= c_.vocabularySize || t == c_.special.endOfText || (t > c_.special.endOfText && t < c_.special.timestampBegin)) break;
    // Leaves at least one step to decode: with a limit of 224, at most 223 prefix tokens are
    // taken.
    if (static_cast<int>(taken.size()) + 1 >= std::min(options.maxTextTokens, c_.textContext / 2)) break;
    taken.push_back(t);
  }
  // Start-of-transcript alone at position 0 (language detection) is the same beginning; reuse it.
  std::vector<int> feed = initial;
  feed.insert(feed.end(), taken.begin(), taken.end());
  // Two rows of logits are wanted: the one at start-of-transcript for the no-speech probability,
  // and the last one for choosing the first new token.
  std::vector<int> rows = {static_cast<int>(sotIndex), static_cast<int>(feed.size()) - 1};
  // sotIndex is 0 only without a prompt; with one, start-of-transcript sits later and the cached
  // step doesn't match.
  if (sotCached_ && sotIndex == 0 && decoder_.length() >= 1) {
    decoder_.truncate(1);
    feed.erase(feed.begin());
    rows = {static_cast<int>(feed.size()) - 1};
  } else {
    decoder_.truncate(0);
  }
  // The forward below puts more tokens in the decoder, so the next decode, say at another
  // temperature, must feed the whole sequence again.
  sotCached_ = false;
  WindowResult result;
  result.temperature = temperature;
  const size_t vocab = size_t(c_.vocabularySize);
  if (feed.empty()) return result;
  decoder_.forward(feed, rows, logits_);
  if (rows.size() == 2) {
    logSoftmax(std::span<const float>(logits_.data(), vocab), logProbabilities_);
    result.noSpeechProbability = std::exp(logProbabilities_[size_t(c_.special.noSpeech)]);
    // Moves the second row to the front, where the loop expects the next token's logits; the
    // resize then drops the rest.
    std::copy(logits_.begin() + static_cast<long>(vocab), logits_.end(), logits_.begin());
  } else {
    // Start-of-transcript's logits were those of the language step.
    result.noSpeechProbability = noSpeechFromCache_;
  }
  logits_.resize(vocab);

  TimestampRules rules{c_.special.timestampBegin, c_.special.endOfText, c_.special.noTimestamps, -1, audioTimestamps};
  // Seconds to 20 ms steps: 1.0 becomes 50. Rounding keeps a quotient just under a whole number
  // from losing a step.
  if (options.maxInitialTimestamp >= 0) rules.maxInitialTimestampIndex = static_cast<int>(std::lround(options.maxInitialTimestamp / 0.02));
  for (size_t i = 0; i < taken.size(); ++i) {
    result.tokens.push_back(taken[i]);
    result.probabilities.push_back(i < prefixProbabilities.size() ? prefixProbabilities[i] : 1.0f);
  }
  double sumLogProbability = 0;
  // Prefix tokens count against the limit, so a longer prefix means fewer new steps.
  const int limit = std::min(options.maxTextTokens, c_.textContext / 2) - static_cast<int>(taken.size());
  for (int step = 0; step < limit; ++step) {
    std::span<float> l(logits_.data(), vocab);
    suppressAtBegin(l, result.tokens.size(), c_.beginSuppressTokens);
    suppressTokens(l, c_.suppressTokens);
    if (options.timestamps) applyTimestampRules(l, result.tokens, rules);
    int chosen = 0;
    // Must come before the other choices: sampling needs at least one non-zero weight, and the
    // maximum would simply pick token 0.
    if (*std::max_element(l.begin(), l.end()) == -INFINITY) {
      chosen = c_.special.endOfText;  // every token ruled out
    } else if (temperature <= 0) {
      chosen = static_cast<int>(std::max_element(l.begin(), l.end()) - l.begin());
    } else {
      std::vector<double> weights(vocab);
      float highest = *std::max_element(l.begin(), l.end());
      // Ruled-out tokens get weight 0 and the best token 1. At temperature 0.5, a logit 1 below
      // the highest weighs exp(-2), about 0.135.
      for (size_t i = 0; i < vocab; ++i) weights[i] = l[i] == -INFINITY ? 0.0 : std::exp((double(l[i]) - highest) / temperature);
      chosen = std::discrete_distribution<int>(weights.begin(), weights.end())(random);
    }
    if (options.onStep) {
      StepTrace trace{step, chosen, l[size_t(chosen)], 0, -INFINITY};
      for (size_t i = 0; i < vocab; ++i)
        if (static_cast<int>(i) != chosen && l[i] > trace.runnerUpLogit) {
          trace.runnerUp = static_cast<int>(i);
          trace.runnerUpLogit = l[i];
        }
      options.onStep(trace);
    }
    // Scores come from the filtered logits without the temperature, so results at different
    // temperatures can be compared.
    logSoftmax(l, logProbabilities_);
    // Added before the end-of-text check, so the ending's own probability counts in the average.
    sumLogProbability += logProbabilities_[size_t(chosen)];
    if (decodedTokens) ++*decodedTokens;
    if (chosen == c_.special.endOfText) break;
    result.tokens.push_back(chosen);
    result.probabilities.push_back(std::exp(logProbabilities_[size_t(chosen)]));
    if (decoder_.length() >= c_.textContext) break;
    // The decoder still holds the earlier tokens, so just the new one is fed and its row is the
    // only one.
    decoder_.forward({chosen}, {0}, logits_);
  }
  std::vector<int> text;
  for (int t : result.tokens)
    if (t < c_.special.endOfText) text.push_back(t);
  result.text = tokenizer_.decode(text);
  // Prefix tokens add nothing to the sum and are left out of the divisor. The 1 stands for
  // end-of-text: 9 new tokens and the ending make 10 terms. It also keeps the divisor above zero.
  result.averageLogProbability = sumLogProbability / double(result.tokens.size() - taken.size() + 1);
  result.compressionRatio = compressionRatio(result.text);
  return result;
}

}  // namespace orlin::whisper
