// Lengths and slices of UTF-8 text counted in UTF-16 code units or in grapheme clusters.
#pragma once

#include <cstddef>
#include <string>

namespace orlin::text {

long utf16Length(const std::string& utf8);
// The UTF-16 code units [start, end) of the text, back in UTF-8.
std::string utf16Slice(const std::string& utf8, long start, long end);
size_t graphemeCount(const std::string& utf8);
// The first `limit` grapheme clusters of the text.
std::string graphemePrefix(const std::string& utf8, size_t limit);

}  // namespace orlin::text
