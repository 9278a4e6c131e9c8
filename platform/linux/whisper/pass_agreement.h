// What successive recognitions of a growing recording agree on. Each pass recognises all the
// audio so far; the tokens that two passes in a row agree on, up to the last segment both
// closed, are kept (the next passes start from them instead of decoding them again), and the
// words two passes in a row agree on stay as they are shown, so the provisional text grows
// rather than flickers. Two passes in a row that hear the kept start otherwise replace it.
#pragma once

#include <string>
#include <vector>

namespace orlin::platform {

class PassAgreement {
 public:
  // `timestampBegin`: the first timestamp token of the model.
  explicit PassAgreement(int timestampBegin) : timestampBegin_(timestampBegin) {}

  // One pass: its tokens (text and timestamps, from the start), their probabilities, and its
  // words (each with its leading space, as the model wrote them).
  void take(const std::vector<int>& tokens, const std::vector<float>& probabilities, const std::vector<std::string>& words);

  // The tokens two passes agreed on, ending with a segment's closing timestamp; it only grows
  // until two passes in a row begin otherwise.
  const std::vector<int>& keptTokens() const { return keptTokens_; }
  const std::vector<float>& keptProbabilities() const { return keptProbabilities_; }
  // The words to show: those two passes agreed on, then the latest pass's words after them.
  std::vector<std::string> shownWords() const;

 private:
  int timestampBegin_;
  std::vector<int> lastTokens_;
  std::vector<std::string> lastWords_;
  std::vector<int> keptTokens_;
  std::vector<float> keptProbabilities_;
  std::vector<std::string> stableWords_;
  bool tokensStrayed_ = false;  // the last pass did not begin with the kept tokens
  bool wordsStrayed_ = false;   // nor with the stable words
};

}  // namespace orlin::platform
