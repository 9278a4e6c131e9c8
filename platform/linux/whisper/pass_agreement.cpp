#include "platform/linux/whisper/pass_agreement.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace orlin::platform {

namespace {

template <typename T, typename Same = std::equal_to<T>>
size_t commonPrefix(const std::vector<T>& a, const std::vector<T>& b, Same same = {}) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && same(a[i], b[i])) ++i;
  return i;
}

template <typename T, typename Same = std::equal_to<T>>
bool startsWith(const std::vector<T>& whole, const std::vector<T>& start, Same same = {}) {
  return whole.size() >= start.size() && std::equal(start.begin(), start.end(), whole.begin(), same);
}

}  // namespace

void PassAgreement::take(const std::vector<int>& tokens, const std::vector<float>& probabilities, const std::vector<std::string>& words) {
  // Two passes place the same pause a step or two apart: timestamps within 0.1 s agree.
  const auto same = [this](int a, int b) {
    if (a < timestampBegin_ || b < timestampBegin_) return a == b;
    return std::abs(a - b) <= 5;
  };
  // Two passes in a row that hear the agreed start otherwise (more of the speech changed an
  // early word: "I Sarah." became "Hi Sarah, I hope...") outvote it: the agreement starts again
  // from them. A single pass that strays does not.
  const bool tokensStray = !startsWith(tokens, keptTokens_, same);
  if (tokensStray && tokensStrayed_) {
    keptTokens_.clear();
    keptProbabilities_.clear();
  }
  tokensStrayed_ = tokensStray;
  const bool wordsStray = !startsWith(words, stableWords_);
  if (wordsStray && wordsStrayed_) stableWords_.clear();
  wordsStrayed_ = wordsStray;
  // Tokens: the agreed run, cut back to the last timestamp that closes a segment (one that
  // follows text), so that only whole segments are kept.
  if (startsWith(tokens, keptTokens_, same)) {
    size_t agreed = commonPrefix(lastTokens_, tokens, same);
    while (agreed > keptTokens_.size()) {
      const bool closing = tokens[agreed - 1] >= timestampBegin_ && agreed >= 2 && tokens[agreed - 2] < timestampBegin_;
      if (closing) break;
      --agreed;
    }
    if (agreed > keptTokens_.size()) {
      keptTokens_.assign(tokens.begin(), tokens.begin() + static_cast<long>(agreed));
      keptProbabilities_.assign(agreed, 1.0f);
      for (size_t i = 0; i < agreed && i < probabilities.size(); ++i) keptProbabilities_[i] = probabilities[i];
    }
  }
  // Words: the agreed run only grows while the passes keep it.
  if (startsWith(words, stableWords_)) {
    const size_t agreed = commonPrefix(lastWords_, words);
    if (agreed > stableWords_.size()) stableWords_.assign(words.begin(), words.begin() + static_cast<long>(agreed));
  }
  lastTokens_ = tokens;
  lastWords_ = words;
}

std::vector<std::string> PassAgreement::shownWords() const {
  std::vector<std::string> out = stableWords_;
  if (startsWith(lastWords_, stableWords_)) out.insert(out.end(), lastWords_.begin() + static_cast<long>(stableWords_.size()), lastWords_.end());
  return out;
}

}  // namespace orlin::platform
