/*
 * Translates between the host's names and the codes used for matching, for keys, mouse buttons and
 * shortcut actions. Binding::init lower-cases each name and tries it as a modifier, then a mouse
 * button, then a key; a name that fits none rejects the whole binding. Two constant tables hold
 * the vocabulary, and the lookups in both directions read from them.
 */
#include "shortcuts/binding.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <charconv>

namespace orlin {

namespace {

struct KeyEntry {
  std::string_view name;
  uint16_t code;
};

// ANSI key positions: the letter and digit codes name physical keys, not characters.
constexpr KeyEntry kKeys[] = {
    {"space", 49}, {"escape", 53}, {"return", 36}, {"tab", 48}, {"delete", 51}, {"backtick", 50},
    {"slash", 44}, {"period", 47}, {"comma", 43}, {"semicolon", 41}, {"quote", 39}, {"left", 123},
    {"right", 124}, {"up", 126}, {"down", 125}, {"f1", 122}, {"f2", 120}, {"f3", 99}, {"f4", 118},
    {"f5", 96}, {"f6", 97}, {"f7", 98}, {"f8", 100}, {"f9", 101}, {"f10", 109}, {"f11", 103},
    {"f12", 111}, {"a", 0}, {"b", 11}, {"c", 8}, {"d", 2}, {"e", 14}, {"f", 3}, {"g", 5}, {"h", 4},
    {"i", 34}, {"j", 38}, {"k", 40}, {"l", 37}, {"m", 46}, {"n", 45}, {"o", 31}, {"p", 35},
    {"q", 12}, {"r", 15}, {"s", 1}, {"t", 17}, {"u", 32}, {"v", 9}, {"w", 13}, {"x", 7}, {"y", 16},
    {"z", 6}, {"0", 29}, {"1", 18}, {"2", 19}, {"3", 20}, {"4", 21}, {"5", 23}, {"6", 22},
    {"7", 26}, {"8", 28}, {"9", 25},
};
// Adding or removing a key means changing this count too, or the build stops.
static_assert(std::size(kKeys) == 63);

constexpr size_t kCodeSpace = 128;

// Code to name, built at compile time from the table above.
constexpr std::array<std::string_view, kCodeSpace> buildNames() {
  // Codes without an entry keep an empty view, which keyName reads as "no name".
  std::array<std::string_view, kCodeSpace> names{};
  for (const auto& k : kKeys) names[k.code] = k.name;
  return names;
}
// Because this is evaluated by the compiler, a key code of 128 or more in the table fails the
// build instead of writing past the array.
constexpr auto kNames = buildNames();

std::string lowerCased(const std::string& s) {
  bool ascii = true;
  for (unsigned char c : s) ascii = ascii && c < 0x80;
  if (ascii) {
    std::string out = s;
    for (auto& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  // The root locale keeps the result independent of the user's language; under Turkish rules, for
  // instance, "I" would not become a plain "i".
  std::string out;
  icu::UnicodeString::fromUTF8(s).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

// "mouse3" to "mouse8" give buttons 2 to 7.
std::optional<int64_t> mouseButtonOf(std::string_view part) {
  constexpr std::string_view prefix = "mouse";
  if (part.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view digits = part.substr(prefix.size());
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // A number too long for 64 bits is reported through ec and rejected here.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (n < 3 || n > 8) return std::nullopt;
  // Names count from 1 and buttons from 0, so "mouse4" gives 3.
  return n - 1;
}

}  // namespace

std::optional<Binding> Binding::init(const std::vector<std::string>& parts) {
  Binding b;
  for (const auto& raw : parts) {
    const std::string part = lowerCased(raw);
    if (auto bit = ModifierSet::bitOf(part)) {
      b.mods.insert(*bit);
    } else if (auto button = mouseButtonOf(part)) {
      b.mouseButton = button;
    } else if (auto code = keyCode(part)) {
      // A second key makes the list invalid, even when it repeats the first.
      if (b.key) return std::nullopt;
      b.key = code;
    } else {
      return std::nullopt;
    }
  }
  // Reached by an empty list, which must not yield a binding that matches nothing in particular.
  if (!b.key && !b.mouseButton && b.mods.empty()) return std::nullopt;
  return b;
}

const std::vector<std::string>& Binding::modifierNames() {
  static const std::vector<std::string> names{"ctrl", "opt", "shift", "cmd", "fn"};
  return names;
}

std::optional<uint16_t> Binding::keyCode(std::string_view name) {
  for (const auto& k : kKeys)
    if (k.name == name) return k.code;
  return std::nullopt;
}

std::optional<std::string_view> Binding::keyName(uint16_t code) {
  // The range check comes first because it guards the array access. Code 0 is a real key, "a", so
  // absence is told by the empty name and not by the code.
  if (code >= kCodeSpace || kNames[code].empty()) return std::nullopt;
  return kNames[code];
}

size_t Binding::keyCodeCount() { return std::size(kKeys); }

namespace {
constexpr std::pair<HotkeyAction, const char*> kActions[] = {
    {HotkeyAction::pushToTalk, "pushToTalk"}, {HotkeyAction::handsFree, "handsFree"},
    {HotkeyAction::command, "command"},       {HotkeyAction::cancel, "cancel"},
    {HotkeyAction::pasteLast, "pasteLast"},   {HotkeyAction::copyLast, "copyLast"},
    {HotkeyAction::pressEnter, "pressEnter"}, {HotkeyAction::scratchpad, "scratchpad"},
    {HotkeyAction::dismiss, "dismiss"},
};
}  // namespace

const char* rawValue(HotkeyAction action) {
  for (const auto& [a, raw] : kActions)
    if (a == action) return raw;
  // Reached only for a value that has no row in kActions.
  return "";
}

std::optional<HotkeyAction> hotkeyActionFromRaw(std::string_view raw) {
  for (const auto& [a, r] : kActions)
    if (raw == r) return a;
  return std::nullopt;
}

const std::vector<HotkeyAction>& allHotkeyActions() {
  // Built once on first use, in the order of kActions.
  static const std::vector<HotkeyAction> all = [] {
    std::vector<HotkeyAction> v;
    for (const auto& [a, raw] : kActions) v.push_back(a);
    return v;
  }();
  return all;
}

}  // namespace orlin
