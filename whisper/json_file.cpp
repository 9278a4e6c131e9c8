/*
 * Loads a checkpoint's text and JSON files, turning failures into Error with the path in the
 * message; readJsonFile gets its text through readTextFile and its default size limit.
 */
#include "whisper/json_file.h"

#include "whisper/whisper.h"

#include <fstream>
#include <sstream>

namespace orlin::whisper {

std::string readTextFile(const std::filesystem::path& path, size_t maxBytes) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw Error(path.string() + " is missing");
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > maxBytes) throw Error(path.string() + " is too large");
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) throw Error("cannot read " + path.string());
  return text.str();
}

nlohmann::json readJsonFile(const std::filesystem::path& path) {
  // The false turns off the parser's own exceptions, so bad input, an empty file included, comes
  // back as a discarded value.
  auto json = nlohmann::json::parse(readTextFile(path), nullptr, false);
  if (json.is_discarded()) throw Error(path.string() + " is not valid JSON");
  return json;
}

}  // namespace orlin::whisper
