/*
 * Reports on the element with keyboard focus, presses a button of the front window whose label
 * matches a pattern, and posts letter shortcuts. Each of the three asks trusted_ anew and gives up
 * before touching the window system, the accessibility service or the key poster when it is unset
 * or says no. Nothing is remembered between calls: info and press query the front application
 * afresh, and the letter table is constant.
 */
#include "desktop/focus.h"

#include "desktop/keys.h"
#include "desktop/utf16.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <deque>
#include <memory>

namespace orlin {

using platform::ElementRef;

namespace {

const char* const kPressableRoles[] = {"AXButton", "AXCheckBox", "AXRadioButton", "AXMenuButton"};
const char* const kPressLabels[] = {"AXTitle", "AXDescription", "AXHelp"};
const char* const kInfoLabels[] = {"AXDescription", "AXTitle", "AXPlaceholderValue", "AXHelp"};

// Text of whitespace alone becomes empty. For " OK " the first kept index is 1 and the last is 2,
// so 2 - 1 + 1 = 2 characters remain.
std::string trimmed(const std::string& s) {
  const char* ws = " \t\n\r\f\v";
  const size_t first = s.find_first_not_of(ws);
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

bool pressable(const std::optional<std::string>& role) {
  if (!role) return false;
  for (const char* r : kPressableRoles)
    if (*role == r) return true;
  return false;
}

}  // namespace

// Codes follow no alphabetical order ("a" is 0, "b" is 11), so they cannot be computed from the
// character.
const std::map<std::string, uint16_t>& Focus::letters() {
  static const std::map<std::string, uint16_t> table = {
      {"a", 0},  {"s", 1},  {"d", 2},  {"f", 3},  {"h", 4},  {"g", 5},  {"z", 6},  {"x", 7},  {"c", 8},
      {"v", 9},  {"b", 11}, {"q", 12}, {"w", 13}, {"e", 14}, {"r", 15}, {"y", 16}, {"t", 17}, {"o", 31},
      {"u", 32}, {"i", 34}, {"p", 35}, {"l", 37}, {"j", 38}, {"k", 40}, {"n", 45}, {"m", 46},
  };
  return table;
}

Json Focus::info() const {
  if (!trusted_ || !trusted_()) return {{"error", "accessibility"}};
  Json out = {{"bundleId", ""}, {"app", ""}};
  if (auto front = windows_ ? windows_->frontmostApplication() : std::nullopt) {
    out["bundleId"] = front->bundleId;
    out["app"] = front->name;
  }
  ElementRef focused = ax_.focusedElement();
  if (!focused) return out;
  out["role"] = ax_.text(focused, "AXRole").value_or("");
  const std::string subrole = ax_.text(focused, "AXSubrole").value_or("");
  out["subrole"] = subrole;
  out["editable"] = ax_.service()->isSettable(focused, "AXValue");
  // Non-empty labels join in the order of kInfoLabels: a description "Search" with a placeholder
  // "Type here" gives "Search · Type here".
  std::string label;
  for (const char* name : kInfoLabels) {
    auto value = ax_.text(focused, name);
    if (!value || value->empty()) continue;
    if (!label.empty()) label += " \u00B7 ";
    label += *value;
  }
  out["label"] = label;
  auto value = ax_.text(focused, "AXValue");
  out["valueLength"] = value ? text::graphemeCount(*value) : 0;
  out["secure"] = subrole == "AXSecureTextField";
  return out;
}

// Walks the tree breadth first from the focused window, so a shallow match beats a deeper one, and
// the first match ends the search even when pressing it fails.
Json Focus::press(const std::string& pattern) const {
  auto failure = [](const char* error) { return Json{{"ok", false}, {"error", error}}; };
  if (!trusted_ || !trusted_()) return failure("accessibility");

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexPattern> regex(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), UREGEX_CASE_INSENSITIVE, status));
  auto front = windows_ ? windows_->frontmostApplication() : std::nullopt;
  if (U_FAILURE(status) || !regex || !front) return failure("pattern");

  platform::Accessibility* service = ax_.service();
  if (!service) return failure("no-window");
  service->setMessagingTimeout(kPressTimeout);
  ElementRef window = ax_.element(service->application(front->pid), "AXFocusedWindow");
  if (!window) return failure("no-window");

  std::deque<std::pair<ElementRef, int>> queue{{window, 0}};
  for (int examined = 0; !queue.empty() && examined < kMaxElements; ++examined) {
    auto [element, depth] = queue.front();
    queue.pop_front();
    if (pressable(ax_.text(element, "AXRole"))) {
      for (const char* name : kPressLabels) {
        auto value = ax_.text(element, name);
        if (!value || value->empty()) continue;
        const std::string label = trimmed(*value);
        UErrorCode matchStatus = U_ZERO_ERROR;
        // The matcher refers to this string without copying it, so it must be a named variable
        // that outlives the matcher.
        const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(label);
        std::unique_ptr<icu::RegexMatcher> matcher(regex->matcher(subject, matchStatus));
        if (U_FAILURE(matchStatus) || !matcher) continue;
        // find accepts a match anywhere in the label: "send" also hits "Send now" unless the
        // pattern is anchored.
        if (matcher->find(matchStatus) && U_SUCCESS(matchStatus)) {
          const bool ok = service->press(element);
          return {{"ok", ok}, {"label", label}};
        }
      }
    }
    // Elements at depth 30 are still tested, but their children are not queued.
    if (depth < kMaxDepth) {
      if (auto children = ax_.attr(element, "AXChildren")) {
        if (auto* list = std::get_if<std::vector<ElementRef>>(&*children))
          for (const auto& child : *list) queue.emplace_back(child, depth + 1);
      }
    }
  }
  return failure("not-found");
}

// Case is folded and adds no shift: "S" with "cmd" posts the same as "s". Unknown modifiers are
// ignored, while an unknown key gives false. True means the key was handed to Keys::post, not that
// it went out.
bool Focus::shortcut(const std::string& key, const std::vector<std::string>& mods) const {
  if (!trusted_ || !trusted_()) return false;
  std::string lower = key;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = letters().find(lower);
  if (it == letters().end()) return false;
  uint64_t flags = 0;
  for (const auto& m : mods) {
    if (m == "cmd") flags |= platform::KeyFlags::command;
    else if (m == "shift") flags |= platform::KeyFlags::shift;
    else if (m == "ctrl") flags |= platform::KeyFlags::control;
    else if (m == "opt") flags |= platform::KeyFlags::option;
  }
  Keys::post(keys_, it->second, flags);
  return true;
}

}  // namespace orlin
