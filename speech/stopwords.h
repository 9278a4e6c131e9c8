// The most common short words of a few languages, and how much of a text consists of them.
#pragma once

#include <string>

namespace orlin {

// The share (0 to 1) of the text's words that are stop words of the locale's language (its
// first two characters). Words are maximal runs of letters (any script) and the straight
// apostrophe, compared after Unicode lower-casing. 0 for languages without a table.
double stopwordShare(const std::string& text, const std::string& locale);

}  // namespace orlin
