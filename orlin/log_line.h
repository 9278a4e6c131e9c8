#pragma once

#include <string>

namespace orlin::host {

// Writes "[orlin] LINE\n" to standard error in one piece, so lines written from the notifier's
// thread and the main loop never interleave and a reader never sees half a line.
void logLine(const std::string& line);
// Writes `text` as it is, in one piece, among those lines (the helper's log passed on).
void logText(const std::string& text);

}  // namespace orlin::host
