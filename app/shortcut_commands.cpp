// The shortcut steps of "configure", and the commands "recordShortcut" and "simulateFnTaps".
#include "app/helper.h"
#include "host/io.h"

#include <algorithm>
#include <cmath>

namespace orlin {

namespace {

// The strings of a JSON array; absent when it is not an array or holds anything else.
std::optional<std::vector<std::string>> stringList(const Json& value) {
  // An empty array is a valid, empty list, unlike a value of the wrong type.
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& v : value) {
    if (!v.is_string()) return std::nullopt;
    out.push_back(v.get<std::string>());
  }
  return out;
}

// Empty both when the value is not a list of strings and when Binding::init rejects the strings.
std::optional<Binding> bindingOf(const Json& value) {
  auto parts = stringList(value);
  return parts ? Binding::init(*parts) : std::nullopt;
}

}  // namespace

// Each table is built afresh and replaces the old one whole, so a shortcut missing from the
// message is gone afterwards. Invalid entries are skipped without an error. The tables are set
// before the monitor is started, so it starts with the new shortcuts. `wasEnabled` is the state
// before this request.
void Helper::configureShortcuts(const Json& message, bool wasEnabled) {
  std::map<HotkeyAction, Binding> bindings;
  const Json hotkeysField = msg::dict(message, "hotkeys");
  for (const auto& [name, value] : hotkeysField.items()) {
    auto action = hotkeyActionFromRaw(name);
    auto binding = bindingOf(value);
    if (action && binding) bindings[*action] = *binding;
  }
  hotkeys.setBindings(std::move(bindings));

  std::vector<std::pair<HotkeyAction, Binding>> alternates;
  const Json alternatesField = msg::dict(message, "alternates");
  for (const auto& [name, value] : alternatesField.items()) {
    auto action = hotkeyActionFromRaw(name);
    if (!action || !value.is_array()) continue;
    // One malformed entry drops the action's whole list: [["ctrl", "k"], 5] adds nothing. A list
    // of strings that merely forms no binding is skipped alone, further down.
    if (!std::all_of(value.begin(), value.end(), [](const Json& inner) { return stringList(inner).has_value(); }))
      continue;
    for (const auto& inner : value) {
      auto binding = bindingOf(inner);
      // Modifier-only alternates would have no effect: keyAction ignores such bindings, and
      // modifiersChanged looks only at the main table.
      if (binding && !binding->isModifierOnly()) alternates.emplace_back(*action, *binding);
    }
  }
  hotkeys.setAlternates(std::move(alternates));

  std::map<std::string, Binding> custom;
  const Json customField = msg::dict(message, "custom");
  for (const auto& [name, value] : customField.items()) {
    auto binding = bindingOf(value);
    if (binding && binding->key) custom[name] = *binding;
  }
  hotkeys.setCustom(std::move(custom));

  hotkeys.setEnabled(settings.hotkeysEnabled);
  if (settings.hotkeysEnabled) {
    // A monitor that is already running is left alone. One that was enabled but is not running
    // gets another start with each "configure".
    if (!(wasEnabled && hotkeys.isRunning())) startHotkeys();
  } else {
    hotkeys.stop();
    // Keeps the remembered report in step with the event sent below.
    lastHotkeysReport = std::make_pair(false, false);
    lastAssignKeys.reset();
    IO::emit("hotkeys", {{"running", false}, {"listenOnly", false}});
  }
}

Json Helper::customShortcutNames() const {
  Json names = Json::array();
  for (const auto& [name, binding] : hotkeys.custom()) names.push_back(name);  // a sorted map
  return names;
}

void Helper::addShortcutCommands() {
  addCommand("recordShortcut", [this](const Json& m) {
    // While this flag is set, ShortcutActions starts nothing and reports modifier changes as
    // "shortcutKeys" instead.
    settings.shortcutRecording = msg::boolean(m, "on", false);
    // Set before capture is switched on, so that the first captured key already follows the
    // choice.
    hotkeys.setCaptureSwallows(msg::boolean(m, "swallow", true));
    hotkeys.setCaptureAll(settings.shortcutRecording);
    IO::reply(ridOf(m), {{"ok", true}});
  });
  addCommand("simulateFnTaps", [this](const Json& m) { simulateFnTaps(m); });
}

// Plays scripted fn presses into the monitor's modifiersChanged at their given times, so its own
// tap detection decides what counts as a double or triple tap. Meanwhile the callbacks only
// record, so no dictation starts. The reply with the recorded taps is sent once the script is
// over.
void Helper::simulateFnTaps(const Json& message) {
  // The real callbacks are kept by the first of overlapping scripts and put back after the last.
  if (!fnSimulations_) {
    fnSimulations_ = FnSimulations{hotkeys.onModifiersChanged, hotkeys.onFnDoubleTap, hotkeys.onFnTripleTap,
                                   hotkeys.doubleTapHandsFree, hotkeys.tripleTapNotes, {}};
  }
  // Overlapping scripts share these switches: the latest message that names one sets it for all of
  // them.
  if (msg::raw(message, "doubleTap")) hotkeys.doubleTapHandsFree = msg::boolean(message, "doubleTap", false);
  if (msg::raw(message, "tripleTap")) hotkeys.tripleTapNotes = msg::boolean(message, "tripleTap", false);

  // Shared by the script's entry and the final callback, which also uses the pointer to find its
  // own entry.
  auto fired = std::make_shared<Json>(Json::array());
  fnSimulations_->running.push_back({fired, loop_.now()});
  auto record = [this](const char* tap) {
    if (!fnSimulations_) return;
    // A tap is recorded for each running script, timed from that script's start: with starts at 0
    // and 100 ms, a tap at 300 ms is 300 for the first and 200 for the second.
    for (const auto& script : fnSimulations_->running) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(loop_.now() - script.start).count();
      script.fired->push_back({{"tap", tap}, {"atMs", static_cast<int64_t>(ms)}});
    }
  };
  hotkeys.onModifiersChanged = [](ModifierSet, ModifierSet) {};
  hotkeys.onFnDoubleTap = [record] { record("double"); };
  hotkeys.onFnTripleTap = [record] { record("triple"); };

  // A script is a list of objects; anything else counts as an empty script.
  Json taps = msg::raw(message, "taps").value_or(Json());
  if (!taps.is_array() || !std::all_of(taps.begin(), taps.end(), [](const Json& t) { return t.is_object(); }))
    taps = Json::array();
  // Times are clamped to a day so that absurd values cannot overflow the clock.
  auto delayOf = [](double ms) { return seconds(std::clamp(ms, 0.0, 86'400'000.0) / 1000); };
  double lastUp = 0;
  // The timers may outlive the helper; an expired pointer tells them not to touch it.
  auto alive = std::weak_ptr<bool>(alive_);
  for (const auto& tap : taps) {
    const double down = msg::num(tap, "downMs").value_or(0);
    // A tap without "upMs" lasts 80 ms: {"downMs": 200} is released at 280.
    const double up = msg::num(tap, "upMs").value_or(down + 80);
    lastUp = std::max(lastUp, up);
    loop_.after(delayOf(down), [this, alive] {
      if (!alive.expired()) hotkeys.modifiersChanged(ModifierSet(platform::kModFn), loop_.now());
    });
    loop_.after(delayOf(up), [this, alive] {
      if (!alive.expired()) hotkeys.modifiersChanged(ModifierSet(), loop_.now());
    });
  }
  // Waits past the tap window after the last release, so a tap reported late is still in the
  // reply. An empty script waits just as long, counted from 0.
  const Duration end = delayOf(lastUp) + seconds(HotkeyMonitor::tapWindow + 0.25);
  loop_.after(end, [this, alive, fired, rid = ridOf(message)] {
    if (alive.expired() || !fnSimulations_) return;
    std::erase_if(fnSimulations_->running, [&](const FnSimulations::Script& s) { return s.fired == fired; });
    // Only the last script to finish restores the callbacks and switches; doing it earlier would
    // cut off the others.
    if (fnSimulations_->running.empty()) {
      hotkeys.onModifiersChanged = fnSimulations_->onModifiersChanged;
      hotkeys.onFnDoubleTap = fnSimulations_->onFnDoubleTap;
      hotkeys.onFnTripleTap = fnSimulations_->onFnTripleTap;
      hotkeys.doubleTapHandsFree = fnSimulations_->doubleTapHandsFree;
      hotkeys.tripleTapNotes = fnSimulations_->tripleTapNotes;
      fnSimulations_.reset();
    }
    IO::reply(rid, {{"fired", *fired}});
  });
}

}  // namespace orlin
