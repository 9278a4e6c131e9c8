// The rules applied to each step's logits before a token is chosen, in the order the reference
// decoder applies them (openai/whisper whisper/decoding.py: SuppressBlank, SuppressTokens,
// ApplyTimestampRules).
#pragma once

#include <span>
#include <vector>

namespace orlin::whisper {

struct TimestampRules {
  int timestampBegin = 0;
  int endOfText = 0;
  int noTimestamps = 0;
  int maxInitialTimestampIndex = -1;  // none when negative
  // How many 20 ms steps of the window hold audio (none when negative): no segment opens at or
  // past them, since the rest of the window is padding.
  int audioTimestamps = -1;
};

// At the first sampled step only: bans the blank and end-of-text (the begin-suppress list).
void suppressAtBegin(std::span<float> logits, size_t sampled, const std::vector<int>& tokens);
// Bans the tokens on every step.
void suppressTokens(std::span<float> logits, const std::vector<int>& tokens);
// Timestamps in pairs and never going back, the first token a timestamp no later than the
// maximum initial one, no segment opened in the padding past the audio, and a timestamp forced when all of them together outweigh the best text
// token. `sampled` are the tokens chosen so far in this window.
void applyTimestampRules(std::span<float> logits, std::span<const int> sampled, const TimestampRules& rules);

// log(softmax(logits)) of every entry.
void logSoftmax(std::span<const float> logits, std::vector<float>& out);

}  // namespace orlin::whisper
