// Regular expressions over UTF-8 text (ICU), written with the reference normaliser's meaning of
// \b, \s and \w: a word character is a letter, a number or "_", and white space is what
// str.isspace() accepts. Test support for the English normaliser.
#pragma once

#include <unicode/uversion.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace orlin::testing {

class TextPattern {
public:
  // `pattern` in ICU syntax; \b, \s and \w are rewritten as above. Throws on a bad pattern.
  explicit TextPattern(const std::string& pattern);
  ~TextPattern();
  TextPattern(const TextPattern&) = delete;
  TextPattern& operator=(const TextPattern&) = delete;
  TextPattern(TextPattern&&) noexcept;
  TextPattern& operator=(TextPattern&&) noexcept;

  // Every non-overlapping match replaced by `replacement` (ICU syntax: $1 is group 1).
  std::string replaceAll(const std::string& text, const std::string& replacement) const;
  // Every match replaced by what `replace` returns for its groups (groups[0] is the match).
  std::string replaceAll(const std::string& text,
                         const std::function<std::string(const std::vector<std::string>& groups)>& replace) const;
  // The pieces between matches, as Python's re.split without groups.
  std::vector<std::string> split(const std::string& text) const;

private:
  std::unique_ptr<icu::RegexPattern> pattern_;
};

// Whitespace as str.isspace() has it.
bool isPythonSpace(char32_t c);
// The words between runs of white space (str.split() without arguments).
std::vector<std::string> splitWords(const std::string& text);
// `text` without white space at either end (str.strip()).
std::string stripSpace(const std::string& text);
std::string joinWords(const std::vector<std::string>& words);

}  // namespace orlin::testing
