// A download's progress on a terminal: one line redrawn in place ("\r"), ended by a newline.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <string>

namespace orlin::host {

// "openai/whisper-base  [########............]  42 %  122 MB of 290 MB", the bar `width` wide.
std::string progressLine(const std::string& model, std::uint64_t received, std::uint64_t total, int width = 24);

class TerminalProgress {
 public:
  // Draws only when `out` is a terminal (unless `always`).
  explicit TerminalProgress(std::FILE* out = stderr, bool always = false);
  bool drawing() const { return drawing_; }
  void show(const std::string& model, std::uint64_t received, std::uint64_t total);
  // Ends the line (if one is drawn).
  void finish();

 private:
  std::FILE* out_;
  bool drawing_;
  bool open_ = false;
  std::string last_;
};

}  // namespace orlin::host
