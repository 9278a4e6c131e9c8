// Reads a JSON file of a checkpoint folder, bounded in size.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace orlin::whisper {

// The file's text; throws Error when it is missing, not a regular file or over `maxBytes`.
std::string readTextFile(const std::filesystem::path& path, size_t maxBytes = 64u << 20);
// The file parsed; throws Error when it cannot be read or is not JSON.
nlohmann::json readJsonFile(const std::filesystem::path& path);

}  // namespace orlin::whisper
