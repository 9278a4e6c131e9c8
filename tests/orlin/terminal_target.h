// A terminal as the application typed into, read from what it hands to the program it runs.
#pragma once

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace orlin::testing {

// The text of the file at `path` once `done` holds for it, within 10 s; what it holds otherwise.
inline std::string fileTextOnce(const std::string& path, const std::function<bool(const std::string&)>& done) {
  std::string text;
  for (int i = 0; i < 100; ++i) {
    std::ifstream in(path);
    text.assign(std::istreambuf_iterator<char>(in), {});
    if (done(text)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return text;
}

// What a terminal runs so that the text it is given reaches `file` as it comes: `cat` with the
// terminal's line editing off, so that a line is in the file before Return is pressed.
inline std::string catAsTyped(const std::string& file) { return "stty -icanon; exec cat > " + file; }

}  // namespace orlin::testing
