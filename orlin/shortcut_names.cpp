#include "orlin/shortcut_names.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace orlin::host {
namespace {

const std::set<std::string>& modifiers() {
  static const std::set<std::string> names{"ctrl", "opt", "shift", "cmd", "fn"};
  return names;
}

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

bool isMouseButton(const std::string& name) {
  return name.size() == 6 && name.compare(0, 5, "mouse") == 0 && name[5] >= '3' && name[5] <= '8';
}

}  // namespace

bool shortcutContains(const std::vector<std::string>& outer, const std::vector<std::string>& inner) {
  std::set<std::string> held;
  for (const auto& name : outer) held.insert(lower(name));
  return !inner.empty() && std::all_of(inner.begin(), inner.end(), [&](const std::string& n) { return held.count(lower(n)); });
}

const char* shortcutVocabulary() {
  return "modifiers ctrl, opt (Alt), shift, cmd (Super), fn; at most one key: a-z, 0-9, f1-f12, space, "
         "return, tab, escape, delete, backtick, slash, period, comma, semicolon, quote, left, right, up, down; "
         "or a mouse button mouse3-mouse8";
}

std::optional<std::string> shortcutProblem(const std::vector<std::string>& names) {
  if (names.empty()) return "an empty shortcut";
  int keyCount = 0;
  for (const auto& original : names) {
    const std::string name = lower(original);
    if (modifiers().count(name) || isMouseButton(name)) continue;
    if (keys().count(name)) {
      if (++keyCount > 1) return "more than one key (\"" + original + "\"): a shortcut has at most one key";
      continue;
    }
    return "unknown shortcut name \"" + original + "\"";
  }
  return std::nullopt;
}

}  // namespace orlin::host
