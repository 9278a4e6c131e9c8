/*
 * Formats download progress and redraws it on a single terminal line. show remembers the last
 * line, both to skip identical redraws and to know how much old text to blank out; finish ends the
 * line and forgets it, so the next download starts fresh. When drawing is off, show returns at
 * once and finish has nothing to end.
 */
#include "orlin/terminal_progress.h"

#include "orlin/model_store.h"

#include <unistd.h>

namespace orlin::host {

std::string progressLine(const std::string& model, std::uint64_t received, std::uint64_t total, int width) {
  // A total of 0 gives an empty bar instead of a division by zero. The cap at 1.0 keeps `width -
  // filled` from going negative.
  const double part = total > 0 ? std::min(1.0, static_cast<double>(received) / static_cast<double>(total)) : 0.0;
  // Rounds down: 122 of 290 at width 24 gives 10 marks and 42 %.
  const int filled = static_cast<int>(part * width);
  std::string bar = model + "  [" + std::string(static_cast<size_t>(filled), '#') +
                    std::string(static_cast<size_t>(width - filled), '.') + "]  " +
                    std::to_string(static_cast<int>(part * 100)) + " %";
  if (total > 0) bar += "  " + byteSize(received) + " of " + byteSize(total);
  return bar;
}

TerminalProgress::TerminalProgress(std::FILE* out, bool always) : out_(out), drawing_(always || isatty(fileno(out))) {}

void TerminalProgress::show(const std::string& model, std::uint64_t received, std::uint64_t total) {
  if (!drawing_) return;
  const std::string line = progressLine(model, received, total);
  if (line == last_) return;
  // Padding covers what a longer line before left.
  std::fprintf(out_, "\r%s%s", line.c_str(), std::string(last_.size() > line.size() ? last_.size() - line.size() : 0, ' ').c_str());
  std::fflush(out_);
  last_ = line;
  open_ = true;
}

void TerminalProgress::finish() {
  if (!open_) return;
  std::fputc('\n', out_);
  std::fflush(out_);
  open_ = false;
  last_.clear();
}

}  // namespace orlin::host
