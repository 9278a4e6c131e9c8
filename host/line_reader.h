// Cuts the bytes of standard input into lines and turns each line into a command object.
// Lines that are empty, not JSON or not a JSON object are dropped without a word.
#pragma once

#include "host/message.h"

#include <functional>
#include <string>
#include <string_view>

namespace orlin {

class LineReader {
 public:
  using Handler = std::function<void(Json command)>;

  explicit LineReader(Handler handler) : handler_(std::move(handler)) {}

  // Appends bytes and hands over every complete line.
  void feed(std::string_view bytes);
  // Bytes received after the last line feed.
  size_t buffered() const { return buffer_.size(); }

  // Parses one line (without its line feed); absent when it is not a JSON object.
  static std::optional<Json> parseLine(std::string_view line);

 private:
  Handler handler_;
  std::string buffer_;
};

}  // namespace orlin
