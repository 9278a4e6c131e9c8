#include "host/line_reader.h"

#include "host/json_nesting.h"

namespace orlin {

std::optional<Json> LineReader::parseLine(std::string_view line) {
  // The JSON parser stops at a NUL byte as if the input ended there; no valid line holds one.
  if (line.empty() || line.find('\0') != std::string_view::npos) return std::nullopt;
  // Checked before parsing: everything that later walks the value recurses once per level.
  if (nestsDeeperThan(line, kMaxJsonNesting)) return std::nullopt;
  // The parser rejects malformed UTF-8 inside strings, so such a line is dropped here.
  Json value = Json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

void LineReader::feed(std::string_view bytes) {
  // Only the new bytes are searched for a line feed: the unfinished line before them has been
  // searched already, so a long line costs time in proportion to its length.
  size_t searchFrom = buffer_.size();
  buffer_.append(bytes);
  size_t start = 0;
  for (;;) {
    const size_t end = buffer_.find('\n', searchFrom);
    if (end == std::string::npos) break;
    if (auto command = parseLine(std::string_view(buffer_).substr(start, end - start)))
      handler_(std::move(*command));
    start = end + 1;
    searchFrom = start;
  }
  if (start == buffer_.size()) {
    buffer_.clear();
  } else if (start > 0) {
    buffer_.erase(0, start);
  }
}

}  // namespace orlin
