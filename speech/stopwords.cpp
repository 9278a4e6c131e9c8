/*
 * Scores how much of a text consists of the common short words of one language. The text is
 * composed, lower-cased and cut into words, and each word is looked up in the set that the first
 * two characters of the locale select. The table is built once and only read afterwards, so calls
 * share no changing state.
 */
#include "speech/stopwords.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <map>
#include <set>
#include <vector>

namespace orlin {

namespace {

using Table = std::map<std::string, std::set<std::string>>;

const Table& stopwords() {
  // Entries must be lower case and in composed form, because the words looked up here have been
  // brought to that form.
  static const Table table = {
      {"en", {"the", "a", "an", "and", "to", "of", "in", "is", "it", "you", "that", "for", "on", "with", "can", "be",
              "this", "i", "we", "by", "at", "my", "your", "will", "please", "thanks"}},
      {"es", {"el", "la", "los", "las", "de", "que", "y", "en", "un", "una", "por", "para", "con", "es", "se", "no",
              "me", "te", "lo", "al", "del", "gracias", "puedes", "antes"}},
      {"fr", {"le", "la", "les", "de", "des", "et", "un", "une", "est", "pour", "que", "qui", "dans", "pas", "je",
              "vous", "nous", "merci", "avec", "sur"}},
      {"de", {"der", "die", "das", "und", "ist", "nicht", "ich", "du", "sie", "wir", "ein", "eine", "zu", "mit", "auf",
              "f\u00fcr", "den", "danke", "bitte", "von"}},
      {"it", {"il", "la", "di", "che", "e", "un", "una", "per", "con", "non", "sono", "mi", "ti", "grazie", "del",
              "della", "puoi", "prima"}},
      {"pt", {"o", "a", "os", "as", "de", "que", "e", "um", "uma", "para", "com", "n\u00e3o", "por", "obrigado", "do",
              "da", "voc\u00ea", "antes"}},
  };
  return table;
}

std::vector<std::string> words(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
  // Composed form, so that a letter with a separate accent mark stays one letter.
  if (const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status); U_SUCCESS(status)) {
    icu::UnicodeString composed = nfc->normalize(s, status);
    if (U_SUCCESS(status)) s = composed;
  }
  // The root locale keeps the result the same on each machine; under Turkish rules "I" would
  // become a dotless letter and miss the English "i".
  s.toLower(icu::Locale::getRoot());
  std::vector<std::string> out;
  icu::UnicodeString word;
  auto flush = [&] {
    if (word.isEmpty()) return;
    std::string utf8;
    word.toUTF8String(utf8);
    out.push_back(std::move(utf8));
    word.remove();
  };
  for (int32_t i = 0; i < s.length();) {
    const UChar32 c = s.char32At(i);
    if (u_isalpha(c) || c == u'\'') word.append(c);
    else flush();
    // Steps by a whole code point, so a letter stored as a surrogate pair is not split.
    i = s.moveIndex32(i, 1);
  }
  flush();
  return out;
}

}  // namespace

double stopwordShare(const std::string& text, const std::string& locale) {
  auto row = stopwords().find(locale.substr(0, 2));
  if (row == stopwords().end()) return 0;
  const auto all = words(text);
  if (all.empty()) return 0;
  size_t hits = 0;
  // Repeats count each time: "The cat is here" in "en-US" has the hits "the" and "is" among four
  // words, so 0.5.
  for (const auto& w : all) hits += row->second.count(w);
  return static_cast<double>(hits) / static_cast<double>(all.size());
}

}  // namespace orlin
