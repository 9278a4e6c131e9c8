/*
 * Rewrites spelled-out English numbers as digits, with signs, currencies, percentages and ordinal
 * endings. The text is respaced first, then a reader goes through it word by word, holding one
 * pending value and one pending prefix until something ends the number, and a last pass merges
 * cents and spells a lone 1 as a word. The vocabulary is in lower case, so the input must be too.
 * Arithmetic uses 128-bit integers with a limit checked before multiplying; what exceeds it is
 * left as separate parts.
 */
#include "tests/whisper/english_numbers.h"

#include "tests/whisper/text_patterns.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace orlin::testing {
namespace {

using Int = __int128;

// The standard to_string has no 128-bit overload. Digits come off the low end and are inserted in
// front, so 407 is built from 7, 0 and 4. A negative value is not negated as a whole, because the
// lowest one has no positive counterpart; each digit is negated instead.
std::string toString(Int value) {
  if (value == 0) return "0";
  const bool negative = value < 0;
  std::string digits;
  while (value != 0) {
    const int digit = static_cast<int>(value % 10);
    digits.insert(digits.begin(), static_cast<char>('0' + (negative ? -digit : digit)));
    value /= 10;
  }
  return negative ? "-" + digits : digits;
}

// The result fits the type for n up to 38.
Int power10(int n) {
  Int p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// The new remainder is computed before exchange overwrites b, so 12 and 10 go to 10 and 2, then 2
// and 0. With a of 0 the result is b, which reduces 0/100 to 0/1.
Int greatestCommonDivisor(Int a, Int b) {
  while (b != 0) a = std::exchange(b, a % b);
  return a;
}

constexpr int kMaxDigits = 36;  // digits read into a number; longer ones stay as written

// Produced by toFraction in lowest terms, so a denominator of 1 means a whole number, as for "5."
// or "5.0".
struct Fraction {
  Int numerator = 0;
  Int denominator = 1;
};

// The word with each decimal digit of any script as an ASCII digit ("٣" -> "3"), or nothing when
// it holds anything but digits and points.
std::optional<std::string> asciiDigits(const std::string& word) {
  std::string out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(word.data());
  const int32_t length = static_cast<int32_t>(word.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    // Advances i past the character and yields a negative value for malformed bytes, which then
    // fall through to the refusal below.
    U8_NEXT(bytes, i, length, c);
    if (c == '.') {
      out += '.';
    } else if (c >= 0 && u_charType(c) == U_DECIMAL_DIGIT_NUMBER) {
      out += static_cast<char>('0' + u_charDigitValue(c));
    } else {
      return std::nullopt;
    }
  }
  // An empty word gives an empty string here, so the callers check for that themselves.
  return out;
}

// A decimal number written as digits with at most one point ("12", "3.14", "5.", ".5"); what
// Python's Fraction() accepts among the strings this normaliser builds.
std::optional<Fraction> toFraction(const std::string& word) {
  const std::optional<std::string> text = asciiDigits(word);
  if (!text) return std::nullopt;
  const size_t point = text->find('.');
  const std::string whole = text->substr(0, point);
  const std::string decimals = point == std::string::npos ? "" : text->substr(point + 1);
  if (whole.empty() && decimals.empty()) return std::nullopt;
  if (decimals.find('.') != std::string::npos) return std::nullopt;
  // Checked before the digits are accumulated: 36 digits stay below 10^36, well within the type.
  if (whole.size() + decimals.size() > kMaxDigits) return std::nullopt;
  Fraction f;
  // The point is left out of the numerator and counted in the denominator: "3.14" becomes 314/100,
  // then 157/50 after dividing by 2.
  for (char c : whole + decimals) f.numerator = f.numerator * 10 + (c - '0');
  f.denominator = power10(static_cast<int>(decimals.size()));
  const Int g = greatestCommonDivisor(f.numerator, f.denominator);
  if (g > 1) {
    f.numerator /= g;
    f.denominator /= g;
  }
  return f;
}

// Numbers are kept below 10^37, so that adding a few digits' worth never overflows; a product
// past that is not formed (the reference's unbounded integers would form it).
const Int kLargest = power10(37);

std::optional<Int> product(Int a, Int b) {
  // Dividing the limit tests the size without forming a product that might overflow. Both factors
  // are expected to be non-negative.
  if (a != 0 && b > kLargest / a) return std::nullopt;
  return a * b;
}

// numerator * multiplier when that is a whole number.
std::optional<Int> wholeProduct(const Fraction& f, Int multiplier) {
  // With the fraction in lowest terms, the product is whole exactly when the denominator divides
  // the multiplier. "2.5" is 5/2, so a million gives 5 * 500000 = 2500000, whereas 1.234 is
  // 617/500 and times a hundred gives nothing.
  if (multiplier % f.denominator != 0) return std::nullopt;
  return product(f.numerator, multiplier / f.denominator);
}

// "three hundred" after "two thousand" multiplies only the hundreds: 2000 + 3 * 100.
std::optional<Int> multiplyLastGroup(Int value, Int multiplier) {
  // After "two thousand three" the value is 2003, so "hundred" takes 2003 % 1000 = 3 to 300 and
  // puts it back on 2000. The sum is tested by subtraction, again to stay clear of overflow.
  const std::optional<Int> group = product(value % 1000, multiplier);
  if (!group || *group > kLargest - value) return std::nullopt;
  return value / 1000 * 1000 + *group;
}

// Digits with an optional fraction, "12" or "3.14", in any script's decimal digits.
bool isArabic(const std::string& word) {
  // Stricter than toFraction: digits are required on both sides of a point, so "5." and ".5" are
  // refused here though they convert to fractions.
  const std::optional<std::string> text = asciiDigits(word);
  if (!text) return false;
  const size_t point = text->find('.');
  auto digits = [](const std::string& s) { return !s.empty() && s.find('.') == std::string::npos; };
  if (point == std::string::npos) return digits(*text);
  return digits(text->substr(0, point)) && digits(text->substr(point + 1));
}

// The word classes the reader tells apart. Suffixed forms map to a value and the ending to write
// after its digits, so "third" is 3 with "rd".
struct Vocabulary {
  std::set<std::string> zeros{"o", "oh", "zero"};
  std::map<std::string, int> ones;
  std::map<std::string, std::pair<int, std::string>> onesSuffixed;
  std::map<std::string, int> tens;
  std::map<std::string, std::pair<int, std::string>> tensSuffixed;
  std::map<std::string, Int> multipliers;
  std::map<std::string, std::pair<Int, std::string>> multipliersSuffixed;
  std::map<std::string, std::string> precedingPrefixers{{"minus", "-"}, {"negative", "-"}, {"plus", "+"},
                                                        {"positive", "+"}};
  std::map<std::string, std::string> followingPrefixers{{"pound", "£"}, {"pounds", "£"}, {"euro", "€"},
                                                        {"euros", "€"}, {"dollar", "$"}, {"dollars", "$"},
                                                        {"cent", "¢"},  {"cents", "¢"}};
  // Signs that may stand directly before digits in one word, as in "$20".
  std::set<std::string> prefixes{"-", "+", "£", "€", "$", "¢"};
  std::set<std::string> specials{"and", "double", "triple", "point"};
  // Words that may follow "point"; "and a half" after one of them also becomes a decimal.
  std::set<std::string> decimals;
  // Union of the classes above plus "per" and "percent". A word outside it ends the number being
  // read.
  std::set<std::string> words;

  Vocabulary() {
    const char* oneNames[] = {"one",     "two",     "three",     "four",     "five",    "six",      "seven",
                              "eight",   "nine",    "ten",       "eleven",   "twelve",  "thirteen", "fourteen",
                              "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
    for (int i = 0; i < 19; ++i) ones[oneNames[i]] = i + 1;
    // Plurals, with "sixes" as the one that does not simply add "s".
    for (const auto& [name, value] : ones) onesSuffixed[name == "six" ? "sixes" : name + "s"] = {value, "s"};
    // Irregular ordinals are entered by hand; the loop further down leaves out 1, 2, 3, 5 and 12
    // for that reason.
    onesSuffixed["zeroth"] = {0, "th"};
    onesSuffixed["first"] = {1, "st"};
    onesSuffixed["second"] = {2, "nd"};
    onesSuffixed["third"] = {3, "rd"};
    onesSuffixed["fifth"] = {5, "th"};
    onesSuffixed["twelfth"] = {12, "th"};
    // The rest add "th" ("h" after a final "t"), as written: "nine" gives "nineth", not "ninth".
    for (const auto& [name, value] : ones)
      if (value > 3 && value != 5 && value != 12)
        onesSuffixed[name + (name.back() == 't' ? "h" : "th")] = {value, "th"};

    const char* tenNames[] = {"twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
    for (int i = 0; i < 8; ++i) tens[tenNames[i]] = 20 + 10 * i;
    for (const auto& [name, value] : tens) {
      const std::string stem = name.substr(0, name.size() - 1);  // each ends in its only "y"
      tensSuffixed[stem + "ies"] = {value, "s"};
      tensSuffixed[stem + "ieth"] = {value, "th"};
    }

    const char* multiplierNames[] = {"thousand", "million", "billion", "trillion", "quadrillion", "quintillion",
                                     "sextillion", "septillion", "octillion", "nonillion", "decillion"};
    multipliers["hundred"] = 100;
    // Each name is a thousand times the one before, from 10^3 for thousand to 10^33 for decillion.
    for (int i = 0; i < 11; ++i) multipliers[multiplierNames[i]] = power10(3 * (i + 1));
    for (const auto& [name, value] : multipliers) {
      multipliersSuffixed[name + "s"] = {value, "s"};
      multipliersSuffixed[name + "th"] = {value, "th"};
    }

    // The two combined sets are filled last because they copy from the maps built above.
    for (const auto& z : zeros) decimals.insert(z);
    for (const auto& [name, v] : ones) decimals.insert(name);
    for (const auto& [name, v] : tens) decimals.insert(name);

    words = decimals;
    for (const auto& [name, v] : onesSuffixed) words.insert(name);
    for (const auto& [name, v] : tensSuffixed) words.insert(name);
    for (const auto& [name, v] : multipliers) words.insert(name);
    for (const auto& [name, v] : multipliersSuffixed) words.insert(name);
    for (const auto& [name, v] : precedingPrefixers) words.insert(name);
    for (const auto& [name, v] : followingPrefixers) words.insert(name);
    words.insert({"per", "percent"});
    for (const auto& s : specials) words.insert(s);
  }
};

const Vocabulary& vocabulary() {
  static const Vocabulary v;
  return v;
}

// The number being read: nothing, a whole number, or digits kept as written ("007", "3.").
struct Value {
  // A Number can still be added to or multiplied. Digits is text, used where arithmetic would lose
  // something, such as leading zeros, a trailing point, or more digits than fit.
  enum class Kind { None, Number, Digits } kind = Kind::None;
  Int number = 0;
  std::string digits;

  bool none() const { return kind == Kind::None; }
  bool isDigits() const { return kind == Kind::Digits; }
  bool isNumber() const { return kind == Kind::Number; }
  std::string text() const { return isNumber() ? toString(number) : digits; }
  // What the value reads as when a falsy one (nothing, 0, "") counts as empty.
  std::string textOrEmpty() const { return (isNumber() && number != 0) || isDigits() ? text() : ""; }
  static Value of(Int n) { return Value{Kind::Number, n, {}}; }
  static Value ofDigits(std::string s) { return Value{Kind::Digits, 0, std::move(s)}; }
};

// Splits the first code point off a UTF-8 word.
std::pair<std::string, std::string> firstCodePoint(const std::string& word) {
  // The lead byte of a UTF-8 sequence tells its length: "£" starts with 0xC2 and takes two bytes,
  // "€" with 0xE2 and takes three. The minimum below guards against a truncated sequence.
  size_t n = 1;
  const auto lead = static_cast<unsigned char>(word[0]);
  if (lead >= 0xF0) n = 4;
  else if (lead >= 0xE0) n = 3;
  else if (lead >= 0xC0) n = 2;
  n = std::min(n, word.size());
  return {word.substr(0, n), word.substr(n)};
}

// Keeps a reference to the words, which must outlive the reader. One reader serves one call of
// read(), since the result is moved out at the end.
class WordReader {
public:
  explicit WordReader(const std::vector<std::string>& words) : words_(words) {}

  // The branches are tried in order and the first class that holds the word decides. "two thousand
  // three hundred twenty one" moves the pending value through 2, 2000, 2003, 2300, 2320 and 2321,
  // and the end of the input puts it out.
  std::vector<std::string> read() {
    const Vocabulary& v = vocabulary();
    bool skip = false;
    for (size_t i = 0; i < words_.size(); ++i) {
      const std::string& current = words_[i];
      const std::string* prev = i ? &words_[i - 1] : nullptr;
      const std::string* next = i + 1 < words_.size() ? &words_[i + 1] : nullptr;
      // Set when the previous word already consumed this one, as "double" and "per" do.
      if (skip) {
        skip = false;
        continue;
      }
      const bool nextIsNumeric = next && isArabic(*next);
      const bool nextIsWord = next && v.words.count(*next);
      const bool prevInOnes = prev && v.ones.count(*prev);
      const bool prevInTens = prev && v.tens.count(*prev);
      const auto [first, rest] = firstCodePoint(current);
      const bool hasPrefix = v.prefixes.count(first) > 0;
      const std::string withoutPrefix = hasPrefix ? rest : current;

      if (isArabic(withoutPrefix)) {
        const std::optional<Fraction> f = toFraction(withoutPrefix);
        // Two numbers in digits stay apart, so "20 30" puts out 20 first. A pending value that
        // ends in a point takes the digits instead: "three point 14" gives "3.14".
        if (!value_.none()) {
          if (value_.isDigits() && !value_.digits.empty() && value_.digits.back() == '.') {
            value_ = Value::ofDigits(value_.digits + current);  // decimals, address parts
            continue;
          }
          output(value_.text());
        }
        // Set after the earlier number has gone out, because output() would otherwise attach this
        // prefix to that number and clear it.
        if (hasPrefix) prefix_ = first;
        // A whole value becomes a Number and can grow with the words after it. "2.5" stays as
        // digits, which a following "million" can still multiply.
        if (f && f->denominator == 1) value_ = Value::of(f->numerator);
        else value_ = Value::ofDigits(withoutPrefix);
      } else if (!v.words.count(current)) {
        if (!value_.none()) output(value_.text());
        output(current);
      } else if (v.zeros.count(current)) {
        // A zero is appended as text, so "nine oh five" goes through "90" to "905" and "zero zero
        // seven" keeps its zeros.
        value_ = Value::ofDigits(value_.textOrEmpty() + "0");
      } else if (auto one = v.ones.find(current); one != v.ones.end()) {
        readOnes(one->second, "", prevInOnes, prevInTens, false);
      } else if (auto suffixedOne = v.onesSuffixed.find(current); suffixedOne != v.onesSuffixed.end()) {
        readOnes(suffixedOne->second.first, suffixedOne->second.second, prevInOnes, prevInTens, true);
        value_ = {};
      } else if (auto ten = v.tens.find(current); ten != v.tens.end()) {
        const Int tens = ten->second;
        // Tens are added when the last two places are free, as in 100 + 20. Otherwise they are
        // appended: "nineteen eighty" is 19 followed by 80, the year 1980.
        if (value_.none()) value_ = Value::of(tens);
        else if (value_.isDigits()) value_ = Value::ofDigits(value_.digits + toString(tens));
        else if (value_.number % 100 == 0) value_.number += tens;
        else value_ = Value::ofDigits(value_.text() + toString(tens));
      } else if (auto suffixedTen = v.tensSuffixed.find(current); suffixedTen != v.tensSuffixed.end()) {
        const Int tens = suffixedTen->second.first;
        const std::string& suffix = suffixedTen->second.second;
        // The same cases as for plain tens, but the ending closes the number at once: "nineteen
        // eighties" gives "1980s".
        if (value_.none()) output(toString(tens) + suffix);
        else if (value_.isDigits()) output(value_.digits + toString(tens) + suffix);
        else if (value_.number % 100 == 0) output(toString(value_.number + tens) + suffix);
        else output(value_.text() + toString(tens) + suffix);
      } else if (auto multiplier = v.multipliers.find(current); multiplier != v.multipliers.end()) {
        const Int m = multiplier->second;
        // A multiplier on its own counts as one of itself, so "hundred" reads as 100.
        if (value_.none()) {
          value_ = Value::of(m);
        } else if (value_.isDigits() || value_.number == 0) {
          // Digits are multiplied as a fraction, so "2.5" before "million" gives 2500000. If the
          // product is not whole or is too large, the pending number goes out and the multiplier
          // starts a new one.
          const std::optional<Fraction> f = value_.isDigits() ? toFraction(value_.digits) : Fraction{0, 1};
          const std::optional<Int> product = f ? wholeProduct(*f, m) : std::nullopt;
          if (product) {
            value_ = Value::of(*product);
          } else {
            output(value_.text());
            value_ = Value::of(m);
          }
        } else if (const std::optional<Int> grouped = multiplyLastGroup(value_.number, m)) {
          value_.number = *grouped;
        } else {
          output(value_.text());
          value_ = Value::of(m);
        }
      } else if (auto suffixedMultiplier = v.multipliersSuffixed.find(current);
                 suffixedMultiplier != v.multipliersSuffixed.end()) {
        // Follows the plain multipliers, except that the result is put out with its ending: "two
        // hundredth" gives "200th".
        const Int m = suffixedMultiplier->second.first;
        const std::string& suffix = suffixedMultiplier->second.second;
        if (value_.none()) {
          output(toString(m) + suffix);
        } else if (value_.isDigits()) {
          const std::optional<Fraction> f = toFraction(value_.digits);
          const std::optional<Int> product = f ? wholeProduct(*f, m) : std::nullopt;
          if (product) {
            output(toString(*product) + suffix);
          } else {
            output(value_.text());
            output(toString(m) + suffix);
          }
        } else if (const std::optional<Int> grouped = multiplyLastGroup(value_.number, m)) {
          output(toString(*grouped) + suffix);
        } else {
          output(value_.text());
          output(toString(m) + suffix);
        }
        value_ = {};
      } else if (auto preceding = v.precedingPrefixers.find(current); preceding != v.precedingPrefixers.end()) {
        if (!value_.none()) output(value_.text());
        // A sign word counts as a sign only before a number word or digits; elsewhere, as in "a
        // plus for us", it stays a word.
        if (nextIsWord || nextIsNumeric) prefix_ = preceding->second;
        else output(current);
      } else if (auto following = v.followingPrefixers.find(current); following != v.followingPrefixers.end()) {
        if (!value_.none()) {
          // The unit comes after the amount in speech but before it in writing, so the prefix is
          // set just before the pending value goes out: "twenty dollars" gives "$20".
          prefix_ = following->second;
          output(value_.text());
        } else {
          output(current);
        }
      } else if (current == "per" || current == "percent") {
        if (value_.none()) {
          output(current);
        } else if (current == "percent") {
          output(value_.text() + "%");
        } else if (next && *next == "cent") {
          output(value_.text() + "%");
          // "cent" belongs to the percentage here; read by itself it would be taken for the
          // currency word.
          skip = true;
        } else {
          output(value_.text());
          output(current);
        }
      } else if (!nextIsWord && !nextIsNumeric) {  // a special word not before a number word
        if (!value_.none()) output(value_.text());
        output(current);
      } else if (current == "and") {
        // "and" after hundreds, thousands, ... is dropped
        if (!(prev && v.multipliers.count(*prev))) {
          // After a multiplier nothing is put out, so the value stays pending and "one hundred and
          // five" goes on to 105. In "five and six" the 5 goes out and the word is kept.
          if (!value_.none()) output(value_.text());
          output(current);
        }
      } else if (current == "double" || current == "triple") {
        // The next word is repeated as text and then skipped: "double oh seven" gives "00", and
        // the seven makes it "007".
        const bool nextIsOne = next && v.ones.count(*next);
        if (nextIsOne || (next && v.zeros.count(*next))) {
          const int digit = nextIsOne ? v.ones.at(*next) : 0;
          std::string repeated = value_.textOrEmpty();
          for (int r = 0; r < (current == "double" ? 2 : 3); ++r) repeated += std::to_string(digit);
          value_ = Value::ofDigits(repeated);
          skip = true;
        } else {
          if (!value_.none()) output(value_.text());
          output(current);
        }
      } else if (current == "point") {
        // Adding the point turns the value into digits, so the words that follow are appended:
        // "three point one four" goes through "3.", "3.1" and "3.14". With nothing pending, "point
        // five" gives ".5".
        if ((next && v.decimals.count(*next)) || nextIsNumeric) value_ = Value::ofDigits(value_.textOrEmpty() + ".");
      }
    }
    // A number at the end of the text has no later word to push it out.
    if (!value_.none()) output(value_.text());
    return std::move(out_);
  }

private:
  // A word from one to nineteen, after what has been read; `suffixed` ones end the number.
  void readOnes(Int ones, const std::string& suffix, bool prevInOnes, bool prevInTens, bool suffixed) {
    Value result;
    if (value_.none()) {
      result = Value::of(ones);
    } else if (value_.isDigits() || prevInOnes) {
      const std::string text = value_.text();
      // Arises when tens were appended as text: "nineteen eighty" is "1980", and "four" replaces
      // its last zero to give "1984". Without a tens word before it the digit is simply appended,
      // so "one two" is "12".
      const std::string kept = prevInTens && ones < 10 && !text.empty() ? text.substr(0, text.size() - 1) : text;
      result = Value::ofDigits(kept + toString(ones));  // "twenty" "one" replaces the last zero
    } else if (ones < 10) {
      // One to nine fit when the units place is free: 20 becomes 21.
      result = value_.number % 10 == 0 ? Value::of(value_.number + ones)
                                       : Value::ofDigits(value_.text() + toString(ones));
    } else {
      // Ten to nineteen need two free places: 100 becomes 115, but "twenty fifteen" is joined as
      // text to 2015.
      result = value_.number % 100 == 0 ? Value::of(value_.number + ones)
                                        : Value::ofDigits(value_.text() + toString(ones));
    }
    if (suffixed) output(result.text() + suffix);
    else value_ = result;
  }

  // Puts out one item and resets the state, so a prefix applies to a single item and the next
  // number starts from nothing.
  void output(const std::string& result) {
    out_.push_back(prefix_ ? *prefix_ + result : result);
    value_ = {};
    prefix_.reset();
  }

  const std::vector<std::string>& words_;
  Value value_;
  std::optional<std::string> prefix_;
  std::vector<std::string> out_;
};

// "two and a half million" is split around the phrase and rejoined as "two point five million",
// which the reader can multiply. After a word that is no number, the phrase is put back unchanged.
std::string preprocess(const std::string& text) {
  static const TextPattern andAHalf("\\band\\s+a\\s+half\\b");
  const Vocabulary& v = vocabulary();
  const std::vector<std::string> segments = andAHalf.split(text);
  std::vector<std::string> results;
  for (size_t i = 0; i < segments.size(); ++i) {
    const std::string& segment = segments[i];
    // Blank segments are skipped because the last word is taken below and there has to be one.
    if (stripSpace(segment).empty()) continue;
    results.push_back(segment);
    if (i + 1 == segments.size()) continue;
    const std::string lastWord = splitWords(segment).back();
    results.push_back(v.decimals.count(lastWord) || v.multipliers.count(lastWord) ? "point five" : "and a half");
  }
  std::string s = joinWords(results);

  static const TextPattern letterDigit("([a-z])([0-9])");
  static const TextPattern digitLetter("([0-9])([a-z])");
  static const TextPattern digitSuffix("([0-9])\\s+(st|nd|rd|th|s)\\b");
  // Letters and digits are separated so that the reader meets digits as words of their own: "5km"
  // becomes "5 km". This also splits "21st", and the last replacement joins such endings again, so
  // it has to come after these two.
  s = letterDigit.replaceAll(s, "$1 $2");
  s = digitLetter.replaceAll(s, "$1 $2");
  return digitSuffix.replaceAll(s, "$1$2");
}

std::string postprocess(const std::string& text) {
  // "$2 and ¢7" -> "$2.07"; "$0.07" -> "¢7"; "1" and "1s" -> "one" and "ones"
  static const TextPattern cents("([€£$])([0-9]+) (?:and )?¢([0-9]{1,2})\\b");
  static const TextPattern onlyCents("[€£$]0.([0-9]{1,2})\\b");
  static const TextPattern one("\\b1(s?)\\b");
  std::string s = cents.replaceAll(text, [](const std::vector<std::string>& g) {
    // The pattern admits one or two digits, so the conversion stays in range. A value under ten
    // gets its zero back: 7 becomes "07".
    const int value = std::stoi(g[3]);
    return g[1] + g[2] + "." + (value < 10 ? "0" : "") + std::to_string(value);
  });
  // Runs after the merge above, so "$0 and ¢7" first becomes "$0.07" and then "¢7".
  s = onlyCents.replaceAll(s, [](const std::vector<std::string>& g) { return "¢" + std::to_string(std::stoi(g[1])); });
  return one.replaceAll(s, "one$1");
}

}  // namespace

// For example, "twenty two dollars and seven cents" leaves the reader as "$22 and ¢7", and the
// last pass turns it into "$22.07".
std::string normalizeEnglishNumbers(const std::string& text) {
  const std::vector<std::string> words = splitWords(preprocess(text));
  return postprocess(joinWords(WordReader(words).read()));
}

}  // namespace orlin::testing
