// The desktop's clipboard: its contents as typed data, replaced as a whole, with a change count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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
  // cannot be read are left out. Empty when the clipboard is empty. Reading another
  // application's contents waits for it (boundedly); any thread may read.
  virtual ClipboardContents read() = 0;
  // The contents as plain text, if they offer it. Any thread.
  virtual std::optional<std::string> readText() = 0;
  // Replaces the contents; empty contents clear the clipboard. The primary selection, when a
  // write below made it the helper's, is given up.
  virtual void write(ClipboardContents contents) = 0;
  // Replaces the contents and also offers them as the primary selection (the one some terminals
  // paste with Shift+Insert). Where the desktop has no primary selection, the same as write().
  virtual void writeWithPrimary(ClipboardContents contents) { write(std::move(contents)); }
  // The primary selection as plain text while process `pid` owns it: the selection of an
  // application that keeps it there instead of copying (xterm). None when another process (or
  // nobody) owns it, or where the desktop cannot tell. Any thread.
  virtual std::optional<std::string> readPrimaryTextOf(int pid) {
    (void)pid;
    return std::nullopt;
  }
  // Before the process ends: contents the helper owns would end with it, so they are handed to
  // the desktop's clipboard manager where one runs. Waits for the manager (boundedly); nothing
  // where the helper owns nothing or the desktop keeps the contents by itself.
  virtual void handOver() {}
  // Grows with every change of the contents, whoever made it (our own writes included).
  virtual uint64_t changeCount() = 0;
  // Grows each time another application fetched data (not just the list of types) of the
  // contents the helper wrote; none when this clipboard cannot tell.
  virtual std::optional<uint64_t> contentRequests() { return std::nullopt; }
};

}  // namespace orlin::platform
