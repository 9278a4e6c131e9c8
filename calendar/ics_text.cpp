/*
 * Splits a file's bytes into unfolded lines that remember their byte ranges, then groups those
 * lines into events by index. The indexes from events() hold only for the vector it was given, and
 * the byte ranges only for the bytes that lines() read, so both must be computed again after an
 * edit. Text for a new line goes the other way: escapeText() on the value first, then fold() on
 * the whole line.
 */
#include "calendar/ics_text.h"

#include <algorithm>
#include <cctype>

namespace orlin::ics_text {

namespace {

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// Position of the ":" that starts the value (a ":" inside a quoted parameter does not count).
size_t valueColon(const std::string& line) {
  // In ORGANIZER;CN="A: B":x the value is x, as the first colon lies between quotes. A quote that
  // is never closed hides the colons after it, and the line then counts as having no value.
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    else if (line[i] == ':' && !quoted) return i;
  }
  return std::string::npos;
}

std::string trimmedUpper(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const size_t last = s.find_last_not_of(" \t");
  return upper(s.substr(first, last - first + 1));
}

}  // namespace

std::vector<Line> lines(const std::string& bytes) {
  std::vector<Line> out;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t newline = bytes.find('\n', pos);
    // The byte range takes in the line break and the text does not: for "AB\r\n" at 0, next is 4
    // and contentEnd ends up as 2.
    const size_t next = newline == std::string::npos ? bytes.size() : newline + 1;
    size_t contentEnd = newline == std::string::npos ? bytes.size() : newline;
    if (contentEnd > pos && bytes[contentEnd - 1] == '\r') --contentEnd;
    std::string content = bytes.substr(pos, contentEnd - pos);
    // Only the text loses the mark; the line still begins at byte 0, so its range covers it.
    if (pos == 0 && content.rfind("\xEF\xBB\xBF", 0) == 0) content.erase(0, 3);  // a byte order mark
    const bool continuation = !out.empty() && (bytes[pos] == ' ' || bytes[pos] == '\t');
    if (continuation) {
      out.back().text += content.substr(1);
      out.back().end = next;
    } else if (!content.empty()) {
      out.push_back({pos, next, std::move(content)});
    }  // a blank line is no content line; edits never touch it
    pos = next;
  }
  return out;
}

std::optional<std::vector<EventText>> events(const std::vector<Line>& all) {
  std::vector<EventText> out;
  std::vector<std::string> open;
  bool calendarDone = false;
  for (size_t i = 0; i < all.size() && !calendarDone; ++i) {
    const std::string name = nameOf(all[i].text);
    if (name == "BEGIN") {
      const std::string what = trimmedUpper(valueOf(all[i].text));
      // Tested before the push here and after the pop at END, so both see just VCALENDAR on the
      // stack. A VALARM inside the event makes the stack three deep, which keeps its lines out of
      // the event's properties.
      if (open.size() == 1 && open[0] == "VCALENDAR" && what == "VEVENT") out.push_back({i, i, {}});
      open.push_back(what);
    } else if (name == "END") {
      const std::string what = trimmedUpper(valueOf(all[i].text));
      if (open.empty() || open.back() != what) return std::nullopt;
      open.pop_back();
      if (open.size() == 1 && open[0] == "VCALENDAR" && what == "VEVENT") out.back().endLine = i;
      if (open.empty() && what == "VCALENDAR") calendarDone = true;
    } else if (open.size() == 2 && open[0] == "VCALENDAR" && open[1] == "VEVENT") {
      out.back().properties.push_back(i);
    }
  }
  // A file cut off before END:VCALENDAR gives none, whereas a complete calendar without events
  // gives an empty list.
  if (!calendarDone) return std::nullopt;
  return out;
}

std::string nameOf(const std::string& line) {
  size_t end = 0;
  while (end < line.size() && line[end] != ';' && line[end] != ':') ++end;
  return trimmedUpper(line.substr(0, end));
}

std::string headOf(const std::string& line) {
  const size_t colon = valueColon(line);
  return colon == std::string::npos ? line : line.substr(0, colon);
}

std::string valueOf(const std::string& line) {
  const size_t colon = valueColon(line);
  return colon == std::string::npos ? "" : line.substr(colon + 1);
}

std::string lineBreakOf(const std::string& bytes) {
  const size_t newline = bytes.find('\n');
  return newline != std::string::npos && newline > 0 && bytes[newline - 1] == '\r' ? "\r\n" : "\n";
}

std::string escapeText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case ';': out += "\\;"; break;
      case ',': out += "\\,"; break;
      // "\r\n", a lone "\r" and a lone "\n" each become one escaped line break.
      case '\r':
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += "\\n";
        break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

std::string fold(const std::string& line, const std::string& lineBreak) {
  std::string out;
  size_t pos = 0;
  // Continuation lines have room for 74 octets because their leading space counts towards the 75:
  // 200 ASCII bytes are split into 75, 74 and 51.
  size_t room = 75;
  while (line.size() - pos > room) {
    // The byte at `cut` would start the next piece. While it is a UTF-8 continuation byte
    // (10xxxxxx), the cut moves back, so that the whole character goes to the next line.
    size_t cut = pos + room;
    while (cut > pos && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    if (cut == pos) cut = pos + room;  // not UTF-8: cut anyway
    out.append(line, pos, cut - pos);
    out += lineBreak;
    out += ' ';
    pos = cut;
    room = 74;
  }
  out.append(line, pos, std::string::npos);
  out += lineBreak;
  return out;
}

}  // namespace orlin::ics_text
