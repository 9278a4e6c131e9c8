// The desktop's clipboard: its contents as typed data, replaced as a whole, with a change count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orlin::platform {

// One representation of the contents: a type name and its bytes.
struct ClipboardEntry {
  std::string type;
  std::string data;
  bool operator==(const ClipboardEntry&) const = default;
};
using ClipboardContents = std::vector<ClipboardEntry>;

class Clipboard {
 public:
  // The type of plain text in UTF-8.
  static constexpr const char* kPlainText = "UTF8_STRING";

  virtual ~Clipboard() = default;
  // Every type the current contents offer with its data, in the owner's order. Types whose data
  // cannot be read are left out. Empty when the clipboard is empty.
  virtual ClipboardContents read() = 0;
  // The contents as plain text, if they offer it.
  virtual std::optional<std::string> readText() = 0;
  // Replaces the contents; empty contents clear the clipboard.
  virtual void write(ClipboardContents contents) = 0;
  // Grows with every change of the contents, whoever made it (our own writes included).
  virtual uint64_t changeCount() = 0;
};

}  // namespace orlin::platform
