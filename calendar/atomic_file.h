// File writes that other programs never see half done: each file is written to a temporary
// file in the same folder and moved into place in one step.
#pragma once

#include "platform/error.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orlin::files {

// The whole file, or none when it cannot be read or is larger than `maxBytes`.
std::optional<std::string> read(const std::string& path, size_t maxBytes = 64u << 20);

// Replaces (or creates) `path` with `bytes`, keeping an existing file's permissions.
Result<bool> replace(const std::string& path, const std::string& bytes);

// Creates every file (path, bytes) or none of them. No existing file is overwritten.
Result<bool> createAll(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace orlin::files
