// Unicode rules for event text, done with ICU: cutting to whole grapheme clusters and comparing
// under canonical equivalence.
#pragma once

#include <cstddef>
#include <string>

namespace orlin::unicode {

// The first `count` grapheme clusters of UTF-8 text (all of it when it is shorter).
std::string firstGraphemes(const std::string& utf8, size_t count);

// True when both texts are the same after canonical (NFC) normalisation.
bool canonicallyEqual(const std::string& a, const std::string& b);

}  // namespace orlin::unicode
