// Text from the history or the helper made safe for a terminal: control characters, escape
// sequences, bidirectional overrides and broken UTF-8 never reach the output as they are.
#pragma once

#include <string>
#include <string_view>

namespace orlin::host {

// Each unsafe character becomes U+FFFD; line feeds become `newline` (which the caller chooses:
// an indented line break for text, a space for one-line fields), tabs a space.
std::string printableText(std::string_view text, std::string_view newline = " ");

}  // namespace orlin::host
