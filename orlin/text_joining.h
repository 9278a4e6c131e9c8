// A dictation joined to the text already in the field: a space when it follows text that does not
// end in white space, and a capital at the start of the field or of a sentence. Decided from the
// text before the caret as the helper's "context" captured it when the dictation started.
#pragma once

#include <optional>
#include <string>

namespace orlin::host {

// `text` as it is to be typed after `textBefore`. Leading spaces of `text` (Whisper's) never
// reach the field; without a text before (no context) nothing else changes.
std::string joinToTextBefore(const std::string& text, const std::optional<std::string>& textBefore);

}  // namespace orlin::host
