// A bound on how deeply a command line may nest arrays and objects. Parsing, copying, checking
// and encoding JSON values all recurse once per level, so a line nested thousands of levels deep
// would overflow the stack; such a line is dropped before anything recursive sees it.
#pragma once

#include <cstddef>
#include <string_view>

namespace orlin {

// Far deeper than any command the host sends, far shallower than what the stack can take.
inline constexpr size_t kMaxJsonNesting = 256;

// True when the brackets of `text`, outside JSON strings, open more than `limit` levels at some
// point. One linear pass; it does not check that the text is valid JSON.
bool nestsDeeperThan(std::string_view text, size_t limit);

}  // namespace orlin
