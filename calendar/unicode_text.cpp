/*
 * Cuts and compares UTF-8 text by converting it to ICU's UTF-16 strings, returning early where a
 * cheap test on the input already settles the answer.
 */
#include "calendar/unicode_text.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <memory>

namespace orlin::unicode {

std::string firstGraphemes(const std::string& utf8, size_t count) {
  // A cluster holds at least one byte: short texts need no segmentation.
  if (utf8.size() <= count) return utf8;
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
  // A cluster has at least one code point, so a text of at most `count` code points is whole too.
  if (static_cast<size_t>(text.countChar32()) <= count) return utf8;

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> clusters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  int32_t end = 0;
  if (U_SUCCESS(status) && clusters) {
    clusters->setText(text);
    int32_t boundary = clusters->first();
    for (size_t taken = 0; taken < count && boundary != icu::BreakIterator::DONE; ++taken)
      boundary = clusters->next();
    // DONE means the text ran out before `count` clusters, so everything is kept. Offsets are
    // UTF-16 units, as `tempSubString` expects.
    end = boundary == icu::BreakIterator::DONE ? text.length() : boundary;
  } else {
    // Without the segmenter, cut at whole code points.
    end = text.moveIndex32(0, static_cast<int32_t>(count));
  }
  std::string out;
  text.tempSubString(0, end).toUTF8String(out);
  return out;
}

bool canonicallyEqual(const std::string& a, const std::string& b) {
  if (a == b) return true;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  // Without the normaliser only byte-equal texts, already answered above, count as equal.
  if (U_FAILURE(status) || !nfc) return false;
  icu::UnicodeString na = nfc->normalize(icu::UnicodeString::fromUTF8(a), status);
  icu::UnicodeString nb = nfc->normalize(icu::UnicodeString::fromUTF8(b), status);
  return U_SUCCESS(status) && na == nb;
}

}  // namespace orlin::unicode
