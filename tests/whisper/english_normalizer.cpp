/*
 * Brings English text to one canonical spelling and counts the word edits between two texts
 * treated that way. Text passes through a fixed chain of replacements, then the number reader,
 * then the spelling table. The order matters: the patterns are in lower case and the contractions
 * need their apostrophes, so lowering comes first and symbol removal follows the contractions.
 * Compiled patterns and loaded spelling tables are kept for the life of the process.
 */
#include "tests/whisper/english_normalizer.h"

#include "tests/speech/speech_fixtures.h"
#include "tests/whisper/english_numbers.h"
#include "tests/whisper/reference_data.h"
#include "tests/whisper/text_patterns.h"

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <fstream>
#include <map>
#include <mutex>
#include <utility>

namespace orlin::testing {
namespace {

using SpellingTable = std::map<std::string, std::string>;

// Tables are cached by file name under a mutex. Parsing is told not to throw, so a missing or
// malformed file gives an empty table, and that is cached too: the file is not tried again. The
// returned reference outlives the lock because map entries do not move and none is erased.
const SpellingTable& spellingTable(const std::string& path) {
  static std::mutex mutex;
  static std::map<std::string, SpellingTable> tables;
  const std::string file = path.empty() ? whisperReferenceDir() + "/normalizer.json" : path;
  std::lock_guard lock(mutex);
  auto found = tables.find(file);
  if (found != tables.end()) return found->second;
  SpellingTable table;
  std::ifstream in(file);
  const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
  if (json.is_object())
    for (const auto& [from, to] : json.items())
      if (to.is_string()) table[from] = to.get<std::string>();
  return tables.emplace(file, std::move(table)).first->second;
}

std::string lowerCase(const std::string& text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
  // The root locale keeps the result independent of the machine's language; under Turkish rules
  // "I" would not become "i".
  s.toLower(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Letters that compatibility decomposition leaves whole, spelled in plain Latin letters.
const std::map<UChar32, const char*>& extraDiacritics() {
  static const std::map<UChar32, const char*> table{
      {U'œ', "oe"}, {U'Œ', "OE"}, {U'ø', "o"}, {U'Ø', "O"}, {U'æ', "ae"}, {U'Æ', "AE"},
      {U'ß', "ss"}, {U'ẞ', "SS"}, {U'đ', "d"}, {U'Đ', "D"}, {U'ð', "d"},  {U'Ð', "D"},
      {U'þ', "th"}, {U'Þ', "th"}, {U'ł', "l"}, {U'Ł', "L"}};
  return table;
}

// Compatibility-decomposed text without diacritics; other marks, symbols and punctuation become
// spaces, except the characters numbers need.
std::string removeSymbolsAndDiacritics(const std::string& text) {
  // These characters are tested first in the loop, since as punctuation or symbols they would
  // otherwise turn into spaces before the number reader sees them.
  static const icu::UnicodeString keep = icu::UnicodeString::fromUTF8(".%$¢€£");
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  if (U_FAILURE(status)) return text;
  // Decomposition splits an accented letter into a base letter and a combining mark, so "é"
  // becomes "e" plus an accent that the loop drops.
  const icu::UnicodeString decomposed = nfkd->normalize(icu::UnicodeString::fromUTF8(text), status);
  icu::UnicodeString out;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    // A character outside the basic plane takes two UTF-16 units, so the step depends on the
    // character.
    i += U16_LENGTH(c);
    const int8_t type = u_charType(c);
    const uint32_t mask = U_MASK(type);
    if (keep.indexOf(c) >= 0) {
      out.append(c);
    } else if (auto extra = extraDiacritics().find(c); extra != extraDiacritics().end()) {
      out.append(icu::UnicodeString::fromUTF8(extra->second));
    } else if (type == U_NON_SPACING_MARK) {
      // Dropped without a space so that the word stays whole. This test must precede the next one,
      // whose mask covers these marks as well and would split "café" after decomposition.
      continue;
    } else if (mask & (U_GC_M_MASK | U_GC_S_MASK | U_GC_P_MASK)) {
      // A space keeps the neighbours apart: "ill-disposed" becomes two words.
      out.append(UChar32(' '));
    } else {
      out.append(c);
    }
  }
  std::string result;
  out.toUTF8String(result);
  return result;
}

struct Replacement {
  TextPattern pattern;
  std::string replacement;
};

// Contractions, titles and perfect tenses spelled out, in this order.
const std::vector<std::pair<const char*, const char*>> kReplacements = {
    {"\\bwon't\\b", "will not"},
    {"\\bcan't\\b", "can not"},
    {"\\blet's\\b", "let us"},
    {"\\bain't\\b", "aint"},
    {"\\by'all\\b", "you all"},
    {"\\bwanna\\b", "want to"},
    {"\\bgotta\\b", "got to"},
    {"\\bgonna\\b", "going to"},
    {"\\bi'ma\\b", "i am going to"},
    {"\\bimma\\b", "i am going to"},
    {"\\bwoulda\\b", "would have"},
    {"\\bcoulda\\b", "could have"},
    {"\\bshoulda\\b", "should have"},
    {"\\bma'am\\b", "madam"},
    {"\\bmr\\b", "mister "},
    {"\\bmrs\\b", "missus "},
    {"\\bst\\b", "saint "},
    {"\\bdr\\b", "doctor "},
    {"\\bprof\\b", "professor "},
    {"\\bcapt\\b", "captain "},
    {"\\bgov\\b", "governor "},
    {"\\bald\\b", "alderman "},
    {"\\bgen\\b", "general "},
    {"\\bsen\\b", "senator "},
    {"\\brep\\b", "representative "},
    {"\\bpres\\b", "president "},
    {"\\brev\\b", "reverend "},
    {"\\bhon\\b", "honorable "},
    {"\\basst\\b", "assistant "},
    {"\\bassoc\\b", "associate "},
    {"\\blt\\b", "lieutenant "},
    {"\\bcol\\b", "colonel "},
    {"\\bjr\\b", "junior "},
    {"\\bsr\\b", "senior "},
    {"\\besq\\b", "esquire "},
    {"'d been\\b", " had been"},
    {"'s been\\b", " has been"},
    {"'d gone\\b", " had gone"},
    {"'s gone\\b", " has gone"},
    {"'d done\\b", " had done"},
    {"'s got\\b", " has got"},
    {"n't\\b", " not"},
    {"'re\\b", " are"},
    {"'s\\b", " is"},
    {"'d\\b", " would"},
    {"'ll\\b", " will"},
    {"'t\\b", " not"},
    {"'ve\\b", " have"},
    {"'m\\b", " am"},
};

// Compiled once, in the order of the table, which decides the result: "won't" has to be handled
// before the general "n't", which would leave "wo not", and "'s been" before "'s", which would
// give "is been".
const std::vector<Replacement>& replacements() {
  static const std::vector<Replacement> compiled = [] {
    std::vector<Replacement> list;
    list.reserve(kReplacements.size());
    for (const auto& [pattern, replacement] : kReplacements) list.push_back({TextPattern(pattern), replacement});
    return list;
  }();
  return compiled;
}

}  // namespace

// As an example, "Mr. Smith won't pay twenty dollars." is lowered, becomes "mister . smith will
// not pay twenty dollars.", loses its periods, and leaves the number reader as "mister smith will
// not pay $20".
std::string normalizeEnglish(const std::string& text, const std::string& normalizerJsonPath) {
  static const TextPattern bracketed("[<\\[][^>\\]]*[>\\]]");
  static const TextPattern parenthesised("\\(([^)]+?)\\)");
  static const TextPattern hesitations("\\b(hmm|mm|mhm|mmm|uh|um)\\b");
  static const TextPattern spaceBeforeApostrophe("\\s+'");
  static const TextPattern commaInNumber("(\\d),(\\d)");
  static const TextPattern periodNotInNumber("\\.([^0-9]|$)");
  static const TextPattern symbolBeforeNonDigit("[.$¢€£]([^0-9])");
  static const TextPattern percentAfterNonDigit("([^0-9])%");
  static const TextPattern spaces("\\s+");

  std::string s = lowerCase(text);
  s = bracketed.replaceAll(s, "");
  s = parenthesised.replaceAll(s, "");
  s = hesitations.replaceAll(s, "");
  // Rejoins a detached ending, so that "can 't" is matched as "can't" by the replacements below.
  s = spaceBeforeApostrophe.replaceAll(s, "'");
  for (const auto& r : replacements()) s = r.pattern.replaceAll(s, r.replacement);
  // Has to run before symbols are removed: "1,000" becomes "1000" here, while later the comma
  // would turn into a space and leave two numbers.
  s = commaInNumber.replaceAll(s, "$1$2");
  // Drops sentence periods but keeps the one in "3.14", which a digit follows.
  s = periodNotInNumber.replaceAll(s, " $1");
  s = removeSymbolsAndDiacritics(s);
  s = normalizeEnglishNumbers(s);

  const SpellingTable& spellings = spellingTable(normalizerJsonPath);
  std::vector<std::string> words = splitWords(s);
  // Spellings are looked up by whole word; a word the table lacks stays as it is.
  for (auto& word : words)
    if (auto found = spellings.find(word); found != spellings.end()) word = found->second;
  s = joinWords(words);

  // Currency signs and periods were kept for the sake of numbers, so those followed by something
  // other than a digit now give way to a space.
  s = symbolBeforeNonDigit.replaceAll(s, " $1");
  s = percentAfterNonDigit.replaceAll(s, "$1 ");
  return spaces.replaceAll(s, " ");
}

std::vector<std::string> normalizedEnglishWords(const std::string& text, const std::string& normalizerJsonPath) {
  return splitWords(normalizeEnglish(text, normalizerJsonPath));
}

// Both texts go through the same spelling table. The word count is that of the normalised
// reference, so a hesitation such as "um" in it adds nothing to the divisor.
WordErrors englishWordErrors(const std::string& reference, const std::string& hypothesis,
                             const std::string& normalizerJsonPath) {
  const auto ref = normalizedEnglishWords(reference, normalizerJsonPath);
  const auto hyp = normalizedEnglishWords(hypothesis, normalizerJsonPath);
  return {wordEdits(ref, hyp), ref.size()};
}

}  // namespace orlin::testing
