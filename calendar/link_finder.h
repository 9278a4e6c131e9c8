// Finds the web links in free text (event notes and locations).
#pragma once

#include <string>
#include <vector>

namespace orlin {

// The http and https links in `text`, in order of appearance, each once, at most `max`.
// Recognised, as a system link detector does: "scheme://..." (only http and https are kept; other
// schemes and "mailto:" are skipped), "www." host names, and host names without a scheme whose
// top-level domain the Public Suffix List knows ("zoom.us/j/123"); the last two are given the
// "http://" scheme. Nothing inside a mail address is a link. A link ends at white space, a
// control character or one of < > " ; trailing punctuation (. , ; : ! ? ') and closing
// brackets without an opening one inside the link are not part of it.
std::vector<std::string> findWebLinks(const std::string& text, size_t max = 25);

}  // namespace orlin
