// The text of an iCalendar file as it is on disk: its content lines with their byte ranges, and
// the VEVENT components they form. Edits made through it replace or add whole lines and leave
// every other byte of the file as it was (line endings, folding, spelling of values).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orlin::ics_text {

// One content line: a physical line and its folded continuations.
struct Line {
  size_t begin = 0;  // first byte
  size_t end = 0;    // one past its last line break (or the end of the file)
  std::string text;  // unfolded, without line breaks
};

// A top-level VEVENT of the file's first VCALENDAR.
struct EventText {
  size_t beginLine = 0;              // index of its BEGIN:VEVENT line
  size_t endLine = 0;                // index of its END:VEVENT line
  std::vector<size_t> properties;    // its own property lines (not those of nested components)
};

std::vector<Line> lines(const std::string& bytes);
// The VEVENTs in file order; none when BEGIN and END lines do not pair up.
std::optional<std::vector<EventText>> events(const std::vector<Line>& lines);

// Upper-case property name of a content line.
std::string nameOf(const std::string& line);
// The name and parameters (everything before the value's ":"), as written.
std::string headOf(const std::string& line);
// The value, as written (escaped).
std::string valueOf(const std::string& line);
// The file's own line break: "\r\n" when its first line ends so, else "\n".
std::string lineBreakOf(const std::string& bytes);

// A TEXT value escaped for a content line.
std::string escapeText(const std::string& text);
// The content line folded at 75 octets (never inside a UTF-8 sequence), each physical line
// ending with `lineBreak`.
std::string fold(const std::string& line, const std::string& lineBreak);

}  // namespace orlin::ics_text
