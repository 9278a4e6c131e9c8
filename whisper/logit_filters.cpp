/*
 * Masks a step's logits in place by setting forbidden tokens to -infinity, which a later softmax
 * turns into probability zero. The timestamp rules look at the last two sampled tokens to tell
 * whether a segment is open, ban ranges accordingly, and finally weigh timestamps against text
 * through logSoftmax. That comparison has to come last, since it must count only tokens the
 * earlier bans left standing.
 */
#include "whisper/logit_filters.h"

#include "whisper/kernels.h"

#include <algorithm>
#include <cmath>

namespace orlin::whisper {

namespace {

constexpr float kBanned = -INFINITY;

// Bans the half-open range [from, to), cut at the end of the logits; an empty or reversed range
// does nothing.
void ban(std::span<float> logits, size_t from, size_t to) {
  to = std::min(to, logits.size());
  for (size_t i = from; i < to; ++i) logits[i] = kBanned;
}

}  // namespace

void suppressAtBegin(std::span<float> logits, size_t sampled, const std::vector<int>& tokens) {
  if (sampled != 0) return;
  for (int t : tokens)
    if (t >= 0 && static_cast<size_t>(t) < logits.size()) logits[static_cast<size_t>(t)] = kBanned;
}

void suppressTokens(std::span<float> logits, const std::vector<int>& tokens) {
  for (int t : tokens)
    if (t >= 0 && static_cast<size_t>(t) < logits.size()) logits[static_cast<size_t>(t)] = kBanned;
}

void logSoftmax(std::span<const float> logits, std::vector<float>& out) {
  out.resize(logits.size());
  const float highest = maximum(logits.data(), logits.size());
  if (highest == -INFINITY) {
    std::fill(out.begin(), out.end(), -INFINITY);
    return;
  }
  // Shifting by the maximum keeps the exponentials at or below 1: for logits 1000 and 1000 the sum
  // is 2, and both entries come out as -log 2, about -0.69.
  const float logSum = std::log(sumOfExponentials(logits.data(), logits.size(), highest)) + highest;
  for (size_t i = 0; i < logits.size(); ++i) out[i] = logits[i] - logSum;
}

void applyTimestampRules(std::span<float> logits, std::span<const int> sampled, const TimestampRules& r) {
  const auto begin = static_cast<size_t>(r.timestampBegin);
  if (r.noTimestamps >= 0 && static_cast<size_t>(r.noTimestamps) < logits.size()) logits[static_cast<size_t>(r.noTimestamps)] = kBanned;

  // Timestamps come in pairs, except directly before end-of-text.
  const size_t n = sampled.size();
  const bool lastWasTimestamp = n >= 1 && sampled[n - 1] >= r.timestampBegin;
  // A missing predecessor counts as a timestamp, so a lone opening timestamp must be followed by
  // text.
  const bool penultimateWasTimestamp = n < 2 || sampled[n - 2] >= r.timestampBegin;
  if (lastWasTimestamp) {
    if (penultimateWasTimestamp)
      ban(logits, begin, logits.size());  // has to be text
    else
      ban(logits, 0, static_cast<size_t>(r.endOfText));  // cannot be text
  }
  // Timestamps never go back; after a closed pair the next one must move on.
  int lastTimestamp = -1;
  for (int t : sampled)
    if (t >= r.timestampBegin) lastTimestamp = t;
  if (lastTimestamp >= 0) {
    // With timestampBegin 100, text followed by 105 gives limit 105, so the next segment may start
    // at 105 where this one ended. After a second 105, or once text follows, the limit is 106.
    const int limit = lastWasTimestamp && !penultimateWasTimestamp ? lastTimestamp : lastTimestamp + 1;
    ban(logits, begin, static_cast<size_t>(limit));
  }
  if (n == 0) {
    ban(logits, 0, begin);  // the window opens with a timestamp
    if (r.maxInitialTimestampIndex >= 0) ban(logits, begin + static_cast<size_t>(r.maxInitialTimestampIndex) + 1, logits.size());
  }
  const bool opening = n == 0 || (lastWasTimestamp && !penultimateWasTimestamp);
  // Only an opening timestamp is held to the audio; one that closes a segment after text may lie
  // beyond it.
  if (opening && r.audioTimestamps >= 0) ban(logits, begin + static_cast<size_t>(r.audioTimestamps), logits.size());
  // When the timestamps together are likelier than any text token, take a timestamp.
  std::vector<float> logProbabilities;
  logSoftmax(logits, logProbabilities);
  const size_t count = logProbabilities.size() > begin ? logProbabilities.size() - begin : 0;
  const float highest = maximum(logProbabilities.data() + begin, count);
  const float timestampLogProbability =
      highest == -INFINITY ? -INFINITY : std::log(sumOfExponentials(logProbabilities.data() + begin, count, highest)) + highest;
  const float bestText = maximum(logProbabilities.data(), std::min(begin, logProbabilities.size()));
  // Timestamps at 0.2, 0.15 and 0.1 sum to 0.45 and beat a best text token of 0.4, although none
  // does so alone. On a tie, text stays allowed.
  if (timestampLogProbability > bestText) ban(logits, 0, begin);
}

}  // namespace orlin::whisper
