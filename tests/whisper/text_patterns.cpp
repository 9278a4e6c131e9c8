/*
 * Gives Python-like regular expressions and white space handling on UTF-8 strings by way of ICU. A
 * pattern's shorthand classes are replaced by explicit ones before it is compiled. Each matching
 * call then converts its text to UTF-16, runs its own matcher over it and converts the results
 * back, so match positions are UTF-16 units, not byte offsets of the caller's string. The word
 * functions at the end use no pattern: they walk the bytes one code point at a time and share one
 * test of white space.
 */
#include "tests/whisper/text_patterns.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <stdexcept>

namespace orlin::testing {
namespace {

const std::string kWordClass = "[\\p{L}\\p{N}_]";
const std::string kNotWordClass = "[^\\p{L}\\p{N}_]";
// This set must accept the same characters as isPythonSpace(), or patterns and splitWords() would
// disagree on where words end.
const std::string kSpaceClass = "[\\t\\n\\x{0B}\\f\\r\\x{1C}-\\x{1F}\\x{85}\\p{Z}]";
// Matches the empty place with a word character on exactly one side, the text's ends counting as
// non-word. The outer (?:...) keeps the alternation from splitting the pattern around it and adds
// no group, so $1 keeps its number. It must be defined after kWordClass, which it is built from.
const std::string kBoundary =
    "(?:(?<=" + kWordClass + ")(?!" + kWordClass + ")|(?<!" + kWordClass + ")(?=" + kWordClass + "))";

// Reads a backslash together with the character after it, so an escaped backslash followed by "b"
// stays a literal backslash and a "b". Other escapes, \d or \S among them, pass through with ICU's
// own meaning.
std::string rewrite(const std::string& pattern) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\' && i + 1 < pattern.size()) {
      const char next = pattern[i + 1];
      if (next == 'b' || next == 's' || next == 'w' || next == 'W') {
        out += next == 'b' ? kBoundary : next == 's' ? kSpaceClass : next == 'w' ? kWordClass : kNotWordClass;
      } else {
        out += pattern.substr(i, 2);
      }
      // Skips the escaped character, which would otherwise be copied a second time as a literal.
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

TextPattern::TextPattern(const std::string& pattern) {
  // ICU calls do nothing when handed a status that already holds an error, so it has to start as
  // U_ZERO_ERROR.
  UErrorCode status = U_ZERO_ERROR;
  UParseError error;
  pattern_.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(rewrite(pattern)), error, status));
  if (U_FAILURE(status)) throw std::invalid_argument("bad pattern: " + pattern);
}

// These are defaulted here, not in the header, because deleting the unique_ptr's object needs the
// full RegexPattern type, which the header only declares.
TextPattern::~TextPattern() = default;
TextPattern::TextPattern(TextPattern&&) noexcept = default;
TextPattern& TextPattern::operator=(TextPattern&&) noexcept = default;

std::string TextPattern::replaceAll(const std::string& text, const std::string& replacement) const {
  UErrorCode status = U_ZERO_ERROR;
  // The matcher keeps a reference to this string instead of a copy, so it must be a named variable
  // that outlives the matcher. The same holds in the two methods below.
  const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
  std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
  const icu::UnicodeString result = matcher->replaceAll(icu::UnicodeString::fromUTF8(replacement), status);
  // A replacement naming a group that the pattern lacks sets an error, and the text then comes
  // back unchanged.
  return U_SUCCESS(status) ? toUtf8(result) : text;
}

// Stitches the result together by hand: the text since the last match, then the callback's answer,
// taken literally, so "$" has no special meaning here.
std::string TextPattern::replaceAll(
    const std::string& text, const std::function<std::string(const std::vector<std::string>& groups)>& replace) const {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
  std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
  icu::UnicodeString result;
  int32_t last = 0;
  while (U_SUCCESS(status) && matcher->find(status)) {
    const int32_t start = matcher->start(status);
    const int32_t end = matcher->end(status);
    std::vector<std::string> groups;
    // groupCount() leaves out group 0, hence the <=. A group that took no part in the match comes
    // through as an empty string.
    for (int32_t g = 0; g <= matcher->groupCount(); ++g) groups.push_back(toUtf8(matcher->group(g, status)));
    result.append(input, last, start - last);
    result.append(icu::UnicodeString::fromUTF8(replace(groups)));
    last = end;
  }
  // Adds the tail after the last match, or the whole text when nothing matched.
  result.append(input, last, input.length() - last);
  return toUtf8(result);
}

std::vector<std::string> TextPattern::split(const std::string& text) const {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
  std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
  std::vector<std::string> pieces;
  int32_t last = 0;
  while (U_SUCCESS(status) && matcher->find(status)) {
    const int32_t start = matcher->start(status);
    // The third argument is a length, not an end. A match at the very start gives an empty first
    // piece.
    pieces.push_back(toUtf8(icu::UnicodeString(input, last, start - last)));
    last = matcher->end(status);
  }
  // Runs even without a match, so the result has at least one piece, the whole text in that case.
  pieces.push_back(toUtf8(icu::UnicodeString(input, last)));
  return pieces;
}

bool isPythonSpace(char32_t c) {
  // Python counts U+001C to U+001F as space, but Unicode's White_Space property leaves them out.
  return (c >= 0x1C && c <= 0x1F) || u_isUWhiteSpace(static_cast<UChar32>(c));
}

namespace {

// Calls `visit(start, end, isSpace)` for each code point of the UTF-8 text.
template <typename Visit>
void eachCodePoint(const std::string& text, Visit visit) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    // U8_NEXT moves i past the sequence and sets c negative for malformed bytes. Those count as
    // non-space, so they stay in the words.
    U8_NEXT(bytes, i, length, c);
    visit(static_cast<size_t>(start), static_cast<size_t>(i), c >= 0 && isPythonSpace(static_cast<char32_t>(c)));
  }
}

}  // namespace

std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  eachCodePoint(text, [&](size_t start, size_t end, bool space) {
    if (space) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has no promised content, so it is cleared before the next word begins.
      word.clear();
    } else {
      word.append(text, start, end - start);
    }
  });
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Keeps the start of the first non-space character and the end of the last: " a b " gives 1 and 4,
// hence substr(1, 3). Text of nothing but space leaves first at npos and gives an empty string.
std::string stripSpace(const std::string& text) {
  size_t first = std::string::npos, last = 0;
  eachCodePoint(text, [&](size_t start, size_t end, bool space) {
    if (space) return;
    if (first == std::string::npos) first = start;
    last = end;
  });
  return first == std::string::npos ? std::string() : text.substr(first, last - first);
}

// Joining the result of splitWords() turns each inner run of white space into one space and drops
// it at the ends.
std::string joinWords(const std::vector<std::string>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += ' ';
    out += words[i];
  }
  return out;
}

}  // namespace orlin::testing
