/*
 * Works out in advance which combinations HotkeyMonitor's event callbacks would withhold under the
 * same rules. Listen-only rules give an empty set, and recording gives either an empty set or
 * everything with some exceptions. Otherwise custom keys are added first, then the action bindings
 * in their order.
 */
#include "shortcuts/grab_set.h"

#include <algorithm>

namespace orlin {

namespace {

void addKey(platform::GrabSet& set, uint16_t keyCode, uint8_t mods) {
  const platform::GrabSet::Key k{keyCode, mods};
  if (std::find(set.keys.begin(), set.keys.end(), k) == set.keys.end()) set.keys.push_back(k);
}

void addButton(platform::GrabSet& set, int64_t button, uint8_t mods) {
  const platform::GrabSet::Button b{button, mods};
  if (std::find(set.buttons.begin(), set.buttons.end(), b) == set.buttons.end()) set.buttons.push_back(b);
}

// Modifiers must match exactly: a custom Cmd+K does not cover Cmd+Shift+K.
bool customHas(const TapRules& rules, uint16_t keyCode, uint8_t mods) {
  for (const auto& [name, b] : rules.custom)
    if (b.key == keyCode && b.mods.bits() == mods) return true;
  return false;
}

}  // namespace

platform::GrabSet deriveGrabs(const TapRules& rules) {
  platform::GrabSet set;
  if (rules.listenOnly) return set;

  if (rules.captureAll) {
    if (!rules.captureSwallows || !rules.frontIsOrlin) return set;
    set.allKeys = true;
    set.allButtons = true;
    // Masks 0 to 31 cover every mix of the five modifiers. System keys held with Cmd, alone or
    // with others, stay out of the total grab.
    for (auto key : TapRules::systemKeys)
      for (uint8_t mods = 0; mods < 32; ++mods)
        if (mods & platform::kModCmd) set.keyExceptions.push_back({key, mods});
    return set;
  }

  // Custom shortcuts come first and are always withheld.
  for (const auto& [name, b] : rules.custom)
    if (b.key) addKey(set, *b.key, b.mods.bits());

  // The first action binding of a combination decides it.
  for (size_t i = 0; i < rules.bindings.size(); ++i) {
    // Plain references, not structured bindings: clang 14 cannot capture those in lambdas.
    const auto& action = rules.bindings[i].first;
    const Binding& b = rules.bindings[i].second;
    const bool swallowed = rules.swallows(action, b);
    // An earlier binding blocks a later one even when it is itself passed on, because the event
    // callbacks stop at the first match.
    auto earlier = [&](auto same) {
      for (size_t j = 0; j < i; ++j)
        if (same(rules.bindings[j].second)) return true;
      return false;
    };
    if (b.key && !customHas(rules, *b.key, b.mods.bits()) &&
        !earlier([&](const Binding& o) { return o.key == b.key && o.mods == b.mods; }) && swallowed) {
      addKey(set, *b.key, b.mods.bits());
    }
    // Custom shortcuts are not consulted here, as onMouseEvent does not look at them either.
    if (b.mouseButton && !earlier([&](const Binding& o) { return o.mouseButton == b.mouseButton && o.mods == b.mods; }) &&
        swallowed) {
      addButton(set, *b.mouseButton, b.mods.bits());
    }
  }
  return set;
}

}  // namespace orlin
