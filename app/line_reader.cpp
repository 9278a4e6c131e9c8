#include "app/line_reader.h"

namespace orlin {

std::optional<Json> LineReader::parseLine(std::string_view line) {
  // The JSON parser stops at a NUL byte as if the input ended there; no valid line holds one.
  if (line.empty() || line.find('\0') != std::string_view::npos) return std::nullopt;
  // The parser rejects malformed UTF-8 inside strings, so such a line is dropped here.
  Json value = Json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

void LineReader::feed(std::string_view bytes) {
  buffer_.append(bytes);
  size_t start = 0;
  for (;;) {
    const size_t end = buffer_.find('\n', start);
    if (end == std::string::npos) break;
    if (auto command = parseLine(std::string_view(buffer_).substr(start, end - start)))
      handler_(std::move(*command));
    start = end + 1;
  }
  buffer_.erase(0, start);
}

}  // namespace orlin
