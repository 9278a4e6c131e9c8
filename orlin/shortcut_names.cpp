/*
 * Checks, translates and labels the names in a shortcut list by reducing them to one canonical
 * spelling. User spellings go through wireName, which lowercases and then resolves aliases, so the
 * modifier set, key set and label map hold canonical lower-case names only. shortcutProblem alone
 * decides whether a list is acceptable; the other functions let unknown names through. The tables
 * are built on first use and stay constant afterwards.
 */
#include "orlin/shortcut_names.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace orlin::host {
namespace {

const std::set<std::string>& modifiers() {
  static const std::set<std::string> names{"ctrl", "opt", "shift", "cmd", "fn"};
  return names;
}

// A key added here also needs an answer from keysymOf in trigger_bindings.cpp, or the sway
// bindings will treat it as a name that cannot be bound.
const std::set<std::string>& keys() {
  static const std::set<std::string> names = [] {
    std::set<std::string> n{"space", "escape", "return", "tab", "delete", "backtick", "slash", "period", "comma",
                            "semicolon", "quote", "left", "right", "up", "down"};
    for (int i = 1; i <= 12; ++i) n.insert("f" + std::to_string(i));
    for (char c = 'a'; c <= 'z'; ++c) n.insert(std::string(1, c));
    for (char c = '0'; c <= '9'; ++c) n.insert(std::string(1, c));
    return n;
  }();
  return names;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The names people use, and the helper's name for each.
const std::map<std::string, std::string>& aliases() {
  static const std::map<std::string, std::string> names{
      {"alt", "opt"},        {"option", "opt"},     {"super", "cmd"},  {"meta", "cmd"},
      {"win", "cmd"},        {"command", "cmd"},    {"control", "ctrl"}, {"enter", "return"},
      {"esc", "escape"},     {"backspace", "delete"}, {"grave", "backtick"}};
  return names;
}

// The helper's name for `name`, in lower case.
std::string wireName(const std::string& name) {
  // Lowercasing comes first because the alias keys are lower case: "Alt" becomes "alt", then
  // "opt".
  const std::string l = lower(name);
  auto it = aliases().find(l);
  return it == aliases().end() ? l : it->second;
}

// Expects a lower-case name. The length test makes name[5] valid and rules out "mouse10"; "mouse3"
// passes and "mouse2" does not.
bool isMouseButton(const std::string& name) {
  return name.size() == 6 && name.compare(0, 5, "mouse") == 0 && name[5] >= '3' && name[5] <= '8';
}

}  // namespace

bool shortcutContains(const std::vector<std::string>& outer, const std::vector<std::string>& inner) {
  std::set<std::string> held;
  for (const auto& name : outer) held.insert(wireName(name));
  // all_of is true for an empty range, so an empty `inner` is refused separately. Order and
  // duplicates do not matter: {"ctrl", "alt", "space"} contains {"Opt", "control"}.
  return !inner.empty() &&
         std::all_of(inner.begin(), inner.end(), [&](const std::string& n) { return held.count(wireName(n)); });
}

const char* shortcutVocabulary() {
  return "modifiers ctrl, alt, shift, super (or meta), fn; at most one key: a-z, 0-9, f1-f12, space, "
         "enter, tab, esc, backspace, backtick, slash, period, comma, semicolon, quote, left, right, up, down; "
         "or a mouse button mouse3-mouse8";
}

std::optional<std::string> shortcutProblem(const std::vector<std::string>& names) {
  if (names.empty()) return "an empty shortcut";
  int keyCount = 0;
  for (const auto& original : names) {
    const std::string name = wireName(original);
    if (modifiers().count(name) || isMouseButton(name)) continue;
    if (keys().count(name)) {
      // Counts occurrences, not distinct keys, so {"a", "a"} is rejected while a repeated modifier
      // passes. Messages quote the user's own spelling.
      if (++keyCount > 1) return "more than one key (\"" + original + "\"): a shortcut has at most one key";
      continue;
    }
    return "unknown shortcut name \"" + original + "\"";
  }
  return std::nullopt;
}

std::string shortcutLabel(const std::vector<std::string>& names) {
  static const std::map<std::string, std::string> labels{
      {"ctrl", "Ctrl"},     {"opt", "Alt"},    {"shift", "Shift"}, {"cmd", "Super"},  {"fn", "Fn"},
      {"return", "Enter"},  {"escape", "Esc"}, {"delete", "Backspace"}, {"backtick", "`"}};
  std::string out;
  for (const auto& name : names) {
    const std::string wire = wireName(name);
    auto it = labels.find(wire);
    std::string label = it != labels.end() ? it->second : wire;
    // Names without a special label just get a capital: "space" becomes "Space" and "f5" becomes
    // "F5".
    if (it == labels.end() && !label.empty()) label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
    out += (out.empty() ? "" : "+") + label;
  }
  return out;
}

std::vector<std::string> helperShortcut(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  // Only aliases are rewritten: "ALT" becomes "opt" but "Ctrl" keeps its capital, so users of the
  // result must ignore case, as partsOf does.
  for (const auto& name : names) out.push_back(aliases().count(lower(name)) ? wireName(name) : name);
  return out;
}

}  // namespace orlin::host
