// English text normalisation for word error rates, computing what the Whisper evaluation's
// English normaliser computes: lower case; bracketed and parenthesised text, hesitations
// ("uh", "um", ...) and symbols removed; titles and contractions spelled out; spelled-out
// numbers written as digits (with currencies and percentages); British spellings made American
// from the checkpoint's normalizer.json; whitespace collapsed. Test support, not product code.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orlin::testing {

// The normalised text (UTF-8 in, UTF-8 out). `normalizerJsonPath` names a British-to-American
// spelling table (a JSON object of word -> word, the checkpoint's normalizer.json); empty means
// the copy kept with the Whisper reference data. A table that cannot be read maps nothing.
// Like the reference, the result may keep one leading or trailing space.
std::string normalizeEnglish(const std::string& text, const std::string& normalizerJsonPath = "");

// The whitespace-separated words of normalizeEnglish(text).
std::vector<std::string> normalizedEnglishWords(const std::string& text, const std::string& normalizerJsonPath = "");

struct WordErrors {
  size_t edits = 0;  // substitutions, insertions and deletions
  size_t words = 0;  // words of the reference
  // edits / words; an empty reference gives 0 for an empty hypothesis and 1 otherwise.
  double rate() const { return words ? static_cast<double>(edits) / static_cast<double>(words) : (edits ? 1.0 : 0.0); }
  WordErrors& operator+=(const WordErrors& other) {
    edits += other.edits;
    words += other.words;
    return *this;
  }
};

// Word errors between two texts after both are normalised; sum them over a set with += and
// take rate() for the set's word error rate.
WordErrors englishWordErrors(const std::string& reference, const std::string& hypothesis,
                             const std::string& normalizerJsonPath = "");

}  // namespace orlin::testing
