#include "orlin/text_joining.h"

#include <algorithm>
#include <cctype>

namespace orlin::host {
namespace {

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Characters a dictation attaches to without a space: punctuation that follows a word, and
// closing quotes and brackets.
bool attaches(unsigned char c) { return c == ',' || c == '.' || c == ';' || c == ':' || c == '!' || c == '?' || c == ')'; }

// The text before ends a sentence: its last non-space character (closing quotes and brackets
// passed over) is . ! or ?; an empty field starts one too.
bool atSentenceStart(const std::string& before) {
  size_t i = before.size();
  while (i > 0 && isSpace(static_cast<unsigned char>(before[i - 1]))) --i;
  while (i > 0 && (before[i - 1] == '"' || before[i - 1] == '\'' || before[i - 1] == ')' || before[i - 1] == ']')) --i;
  if (i == 0) return true;
  const char last = before[i - 1];
  return last == '.' || last == '!' || last == '?';
}

}  // namespace

std::string joinToTextBefore(const std::string& text, const std::optional<std::string>& textBefore) {
  // Whisper starts its text with the space it puts before every word: the space to type, if any,
  // is decided here. Line breaks and tabs were dictated and stay.
  std::string out = text.substr(std::min(text.size(), text.find_first_not_of(' ')));
  if (!textBefore || out.empty()) return out;
  // Punctuation the field ends with already is not typed twice ("Hello," then ", world").
  if (!textBefore->empty() && attaches(static_cast<unsigned char>(out.front())) && out.front() != ')' &&
      textBefore->back() == out.front())
    out.erase(0, 1);
  if (out.empty()) return out;
  if (atSentenceStart(*textBefore)) {
    // The first letter of the first word, when it is an ASCII letter.
    for (char& c : out) {
      if (isSpace(static_cast<unsigned char>(c))) continue;
      if (std::islower(static_cast<unsigned char>(c))) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      break;
    }
  }
  const std::string& before = *textBefore;
  const unsigned char last = before.empty() ? ' ' : static_cast<unsigned char>(before.back());
  const unsigned char first = static_cast<unsigned char>(out.front());
  if (!isSpace(last) && last != '(' && last != '[' && !isSpace(first) && !attaches(first)) out.insert(out.begin(), ' ');
  return out;
}

}  // namespace orlin::host
