// File writes that other programs never see half done: each file is written to a temporary
// file in the same folder and moved into place in one step.
#pragma once

#include "platform/error.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orlin::files {

// The whole file, or none when it cannot be read, is not a regular file or is larger than
// `maxBytes`. Never blocks on a FIFO or a device.
std::optional<std::string> read(const std::string& path, size_t maxBytes = 64u << 20);

// An exclusive advisory lock (flock) on an existing regular file, held while the object lives.
// Writers of the same file that take it exclude each other; since a writer replaces the file
// by renaming a new one into place, the lock is always taken on the file the path names now.
class ItemLock {
 public:
  // Waits at most `patience` for another holder to finish.
  static Result<ItemLock> acquire(const std::string& path, std::chrono::milliseconds patience);
  ItemLock(ItemLock&& other) noexcept;
  ItemLock& operator=(ItemLock&& other) noexcept;
  ItemLock(const ItemLock&) = delete;
  ItemLock& operator=(const ItemLock&) = delete;
  ~ItemLock();

 private:
  ItemLock() = default;
  int fd_ = -1;
};

// Replaces `path` with `bytes` only if it still holds exactly `expected` right before the
// rename: true when replaced, false (nothing written) when the file changed meanwhile.
Result<bool> replaceIfUnchanged(const std::string& path, const std::string& expected, const std::string& bytes,
                                size_t maxBytes);

// Replaces (or creates) `path` with `bytes`, keeping an existing file's permissions.
Result<bool> replace(const std::string& path, const std::string& bytes);

// Creates every file (path, bytes) or none of them. No existing file is overwritten.
Result<bool> createAll(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace orlin::files
