#include "desktop/utf16.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace orlin::text {

long utf16Length(const std::string& utf8) { return icu::UnicodeString::fromUTF8(utf8).length(); }

std::string utf16Slice(const std::string& utf8, long start, long end) {
  const icu::UnicodeString s = icu::UnicodeString::fromUTF8(utf8);
  start = std::clamp<long>(start, 0, s.length());
  end = std::clamp<long>(end, start, s.length());
  std::string out;
  s.tempSubStringBetween(static_cast<int32_t>(start), static_cast<int32_t>(end)).toUTF8String(out);
  return out;
}

namespace {
// Walks grapheme boundaries; returns the count, and in *cut the UTF-16 offset after `limit`.
size_t walkGraphemes(const icu::UnicodeString& s, size_t limit, int32_t* cut) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) {
    *cut = std::min<int32_t>(s.length(), static_cast<int32_t>(std::min<size_t>(limit, INT32_MAX)));
    return static_cast<size_t>(s.countChar32());
  }
  it->setText(s);
  size_t count = 0;
  *cut = s.length();
  int32_t pos = it->first();
  for (int32_t next = it->next(); next != icu::BreakIterator::DONE; next = it->next()) {
    ++count;
    if (count == limit) *cut = next;
    pos = next;
  }
  (void)pos;
  return count;
}
}  // namespace

size_t graphemeCount(const std::string& utf8) {
  int32_t cut = 0;
  return walkGraphemes(icu::UnicodeString::fromUTF8(utf8), SIZE_MAX, &cut);
}

std::string graphemePrefix(const std::string& utf8, size_t limit) {
  const icu::UnicodeString s = icu::UnicodeString::fromUTF8(utf8);
  int32_t cut = 0;
  if (limit == 0) return "";
  if (walkGraphemes(s, limit, &cut) <= limit) return utf8;
  std::string out;
  s.tempSubStringBetween(0, cut).toUTF8String(out);
  return out;
}

}  // namespace orlin::text
