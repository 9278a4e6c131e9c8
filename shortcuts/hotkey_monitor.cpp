/*
 * Turns keyboard, mouse and modifier input into shortcut callbacks and tells the listener which
 * events to withhold. Settings live on the main thread; publish copies them into a TapRules
 * snapshot that the listener's thread reads under rulesLock_. That thread decides at once whether
 * to withhold an event and posts the consequences to the loop. Desktops that report named actions
 * instead enter through actionChanged. Both routes keep held_ up to date, but only
 * modifiersChanged feeds the Fn tap counting.
 */
#include "shortcuts/hotkey_monitor.h"

#include "host/io.h"
#include "shortcuts/grab_set.h"

#include <set>

namespace orlin {

namespace {
// Whether less than `limit` seconds passed from `since` to `now`; never for the distant past.
bool within(TimePoint now, TimePoint since, double limit) {
  // The sentinel is tested first because subtracting the smallest time point could overflow.
  return since != TimePoint::min() && now - since < seconds(limit);
}
}  // namespace

HotkeyMonitor::HotkeyMonitor(MainLoop& loop, platform::EventTap* tap, std::function<bool()> accessibilityTrusted,
                             int appPid)
    : loop_(loop),
      tap_(tap),
      accessibilityTrusted_(std::move(accessibilityTrusted)),
      appPid_(appPid),
      self_(std::make_shared<HotkeyMonitor*>(this)),
      rules_(std::make_shared<const TapRules>()) {
  const std::optional<int> front = tap_ ? tap_->frontmostPid() : std::nullopt;
  // An unknown front application counts as not being Orlin.
  frontIsOrlin_ = front && *front == appPid_;
  publish();
}

HotkeyMonitor::~HotkeyMonitor() {
  stop();
  pendingDoubleTap_.cancel();
}

void HotkeyMonitor::post(std::function<void(HotkeyMonitor&)> task) {
  // The task holds only a weak reference to self_, so one that is still queued when the monitor is
  // destroyed does nothing.
  loop_.post([weak = std::weak_ptr<HotkeyMonitor*>(self_), task = std::move(task)] {
    if (auto self = weak.lock()) task(**self);
  });
}

std::shared_ptr<const TapRules> HotkeyMonitor::rules() const {
  std::lock_guard<std::mutex> lock(rulesLock_);
  return rules_;
}

// Runs after every settings change. A snapshot is not altered once it is in place, so a listener
// thread still holding the previous one finishes its event under consistent rules.
void HotkeyMonitor::publish() {
  auto next = std::make_shared<TapRules>();
  // Order matters because the first match wins: main bindings come before alternates.
  for (const auto& pair : bindings_) next->bindings.push_back(pair);
  for (const auto& pair : alternates_) next->bindings.push_back(pair);
  for (const auto& pair : custom_) next->custom.push_back(pair);
  next->captureAll = captureAll_;
  next->captureSwallows = captureSwallows_;
  next->enabled = enabled_;
  next->recording = recording_;
  next->listenOnly = listenOnly_;
  next->frontIsOrlin = frontIsOrlin_;
  // Derived before the snapshot is moved into rules_, and outside the lock, so the listener's
  // thread is not held up by it.
  const platform::GrabSet grabs = deriveGrabs(*next);
  {
    std::lock_guard<std::mutex> lock(rulesLock_);
    rules_ = std::move(next);
  }
  if (running_) tap_->setGrabs(grabs);
  if (tap_) {
    auto shortcuts = actionShortcuts();
    // Sent only when the list differs from the last one, so toggling a flag such as captureAll_
    // does not register the shortcuts again.
    if (shortcuts != sentActionShortcuts_) {
      sentActionShortcuts_ = std::move(shortcuts);
      tap_->setActionShortcuts(sentActionShortcuts_);
    }
  }
}

namespace {
platform::ActionShortcut actionShortcut(std::string action, const Binding& binding) {
  platform::ActionShortcut s;
  s.action = std::move(action);
  s.mods = binding.mods.names();
  // A key code without a name adds no key to the description.
  if (binding.key) {
    if (auto name = Binding::keyName(*binding.key)) s.key = std::string(*name);
  }
  s.button = binding.mouseButton;
  return s;
}
}  // namespace

std::vector<platform::ActionShortcut> HotkeyMonitor::actionShortcuts() const {
  std::vector<platform::ActionShortcut> out;
  std::set<std::string> names;
  auto add = [&](std::string name, const Binding& binding) {
    // The first binding under a name is kept: main, then alternate, then custom. actionChanged
    // looks a name up in the same order, so the description sent and the binding used agree.
    if (names.insert(name).second) out.push_back(actionShortcut(std::move(name), binding));
  };
  for (const auto& [action, binding] : bindings_) add(rawValue(action), binding);
  for (const auto& [action, binding] : alternates_) add(rawValue(action), binding);
  for (const auto& [name, binding] : custom_) add(name, binding);
  return out;
}

void HotkeyMonitor::setBindings(std::map<HotkeyAction, Binding> value) {
  bindings_ = std::move(value);
  publish();
}
void HotkeyMonitor::setAlternates(std::vector<std::pair<HotkeyAction, Binding>> value) {
  alternates_ = std::move(value);
  publish();
}
void HotkeyMonitor::setCustom(std::map<std::string, Binding> value) {
  custom_ = std::move(value);
  publish();
}
void HotkeyMonitor::setCaptureAll(bool value) {
  captureAll_ = value;
  publish();
}
void HotkeyMonitor::setCaptureSwallows(bool value) {
  captureSwallows_ = value;
  publish();
}
void HotkeyMonitor::setEnabled(bool value) {
  enabled_ = value;
  publish();
}
void HotkeyMonitor::setRecording(bool value) {
  recording_ = value;
  publish();
}
void HotkeyMonitor::setListenOnly(bool value) {
  listenOnly_ = value;
  publish();
}

void HotkeyMonitor::applicationActivated(std::optional<int> pid) {
  frontIsOrlin_ = pid && *pid == appPid_;
  publish();
}

bool HotkeyMonitor::start() {
  // A restart keeps what is held: the release may come through the new listener.
  if (running_) tap_->stop();
  // Cleared before setListenOnly, whose publish would otherwise hand grabs to a tap that has just
  // been stopped.
  running_ = false;
  // A desktop that reports actions cannot withhold anything either.
  setListenOnly(!(accessibilityTrusted_ && accessibilityTrusted_()) || (tap_ && !tap_->canWithhold()));
  if (!tap_) return false;
  // Reset before the listener starts, since the listener's thread updates it from then on.
  tapFnHeld_ = false;
  platform::EventTap::Callbacks callbacks;
  // Runs directly on the listener's thread because its return value is the decision to withhold.
  // The other callbacks only post to the loop.
  callbacks.onEvent = [this](const platform::TapEvent& e) { return onTap(e); };
  callbacks.onRestarted = [this](const std::string& reason) {
    post([reason](HotkeyMonitor& m) {
      if (m.onTapRestarted) m.onTapRestarted(reason);
    });
  };
  callbacks.onActivated = [this](std::optional<int> pid) {
    post([pid](HotkeyMonitor& m) { m.applicationActivated(pid); });
  };
  callbacks.onAction = [this](const std::string& action, bool down) {
    post([action, down](HotkeyMonitor& m) { m.actionChanged(action, down); });
  };
  callbacks.onUnassigned = [this](const std::string& where) {
    post([where](HotkeyMonitor& m) {
      if (m.onKeysUnassigned) m.onKeysUnassigned(where);
    });
  };
  if (!tap_->start(std::move(callbacks), listenOnly_)) {
    // Nothing will report the release of what was held: it counts as released now.
    releaseHeld();
    return false;
  }
  running_ = true;
  // The front application may have changed while nothing listened.
  const std::optional<int> front = tap_->frontmostPid();
  // This publish comes after running_ is set, so it is the one that passes the grabs to the new
  // listener.
  frontIsOrlin_ = front && *front == appPid_;
  publish();
  return true;
}

// Forgets what was held without telling anyone, unlike releaseHeld, which reports the releases.
void HotkeyMonitor::stop() {
  if (running_) tap_->stop();
  running_ = false;
  held_ = ModifierSet();
  heldActions_.clear();
}

void HotkeyMonitor::releaseHeld() {
  // The state is moved out before the callbacks run, so one that calls back into the monitor finds
  // nothing held.
  const auto held = std::move(heldActions_);
  heldActions_.clear();
  for (const auto& [name, action] : held)
    if (action.action && !action.binding.isModifierOnly() && onKey) onKey(*action.action, false, action.binding);
  // Modifier-only actions were skipped above; their release is reported here as a single modifier
  // change.
  const ModifierSet before = held_;
  held_ = ModifierSet();
  if (before != held_ && onModifiersChanged) onModifiersChanged(before, held_);
}

// ---- Main thread: actions reported by the desktop ----

void HotkeyMonitor::actionChanged(const std::string& action, bool down) {
  if (!down) {
    auto it = heldActions_.find(action);
    if (it == heldActions_.end()) return;
    // Copied because erasing the entry invalidates the iterator. The stored binding is the one
    // from the press, so a release still matches it if the settings changed in between.
    const HeldAction held = it->second;
    heldActions_.erase(it);
    if (!held.action) return;  // a custom shortcut acts on its press only
    if (held.binding.isModifierOnly()) {
      actionModifiersChanged();
    } else if (onKey) {
      onKey(*held.action, false, held.binding);
    }
    return;
  }
  // A repeated press, or one while every combination is being recorded, matches nothing.
  if (heldActions_.count(action) || captureAll_) return;

  std::optional<HotkeyAction> hotkeyAction = hotkeyActionFromRaw(action);
  std::optional<Binding> binding;
  if (hotkeyAction) {
    // The main binding is preferred; failing that, the first alternate for the action is taken. A
    // known action with neither falls through to the custom names.
    if (auto it = bindings_.find(*hotkeyAction); it != bindings_.end()) binding = it->second;
    for (const auto& [a, b] : alternates_)
      if (!binding && a == *hotkeyAction) binding = b;
  }
  if (!binding) {
    auto it = custom_.find(action);
    if (it == custom_.end()) return;
    // The empty action marks the entry as custom, which keeps its release silent. The entry itself
    // stops repeated presses from firing again.
    heldActions_[action] = HeldAction{std::nullopt, it->second};
    if (onCustom) onCustom(action);
    return;
  }
  // Stored before the call below, which computes the held modifiers from heldActions_.
  heldActions_[action] = HeldAction{hotkeyAction, *binding};
  if (binding->isModifierOnly()) {
    actionModifiersChanged();
  } else if (onKey) {
    onKey(*hotkeyAction, true, *binding);
  }
}

void HotkeyMonitor::actionModifiersChanged() {
  // The modifiers are the union over the held modifier-only actions. With one on Ctrl and another
  // on Ctrl+Opt both down, the result is Ctrl+Opt; releasing the second leaves Ctrl.
  ModifierSet to;
  for (const auto& [name, held] : heldActions_)
    if (held.action && held.binding.isModifierOnly()) to = ModifierSet(to.bits() | held.binding.mods.bits());
  const ModifierSet before = held_;
  held_ = to;
  if (before != to && onModifiersChanged) onModifiersChanged(before, to);
}

// ---- Listener's thread ----

bool HotkeyMonitor::onTap(const platform::TapEvent& event) {
  // Synthetic events pass through without matching any shortcut or touching the held state.
  if (event.synthetic) return false;
  std::shared_ptr<const TapRules> rules;
  {
    // The lock covers only the copying of the pointer; the event is then judged against that one
    // snapshot.
    std::lock_guard<std::mutex> lock(rulesLock_);
    rules = rules_;
  }
  using platform::TapEventType;
  if (event.type == TapEventType::flagsChanged) {
    // Only the Fn key's own event changes the remembered Fn state; every other event is read
    // together with the remembered value.
    if (event.keyCode == platform::kFnKeyCode) tapFnHeld_ = (event.flags & platform::kFlagSecondaryFn) != 0;
    const ModifierSet m = ModifierSet::fromFlags(event.flags, tapFnHeld_);
    // Modifier changes are passed on, never withheld. Their time is taken when the task runs on
    // the loop.
    post([m](HotkeyMonitor& monitor) { monitor.modifiersChanged(m, monitor.loop_.now()); });
    return false;
  }
  const ModifierSet m = ModifierSet::fromFlags(event.flags, tapFnHeld_);
  if (event.type == TapEventType::keyDown || event.type == TapEventType::keyUp) return onKeyEvent(event, *rules, m);
  return onMouseEvent(event, *rules, m);
}

bool HotkeyMonitor::onKeyEvent(const platform::TapEvent& event, const TapRules& rules, ModifierSet m) {
  const bool down = event.type == platform::TapEventType::keyDown;
  const bool repeat = event.autoRepeat;
  const uint16_t code = event.keyCode;

  if (rules.captureAll) {
    // While recording, a key is reported once per press, and only if it has a name; whether it is
    // withheld is decided separately below.
    if (down && !repeat) {
      if (auto name = Binding::keyName(code)) {
        emitShortcutKeys(m, std::string(*name));
      }
    }
    return rules.swallowsWhileCapturing(m, code);
  }

  for (const auto& [name, b] : rules.custom) {
    if (b.key == code && b.mods == m) {
      if (down && !repeat) {
        post([name = name](HotkeyMonitor& monitor) {
          if (monitor.onCustom) monitor.onCustom(name);
        });
      }
      // Repeats and the release are withheld along with the press, so the front application does
      // not receive half of a keystroke.
      return !rules.listenOnly;
    }
  }

  for (const auto& [action, b] : rules.bindings) {
    if (b.key == code && b.mods == m) {
      // A repeat of a matched binding is withheld even where swallows would pass the press on, and
      // it triggers no callback.
      if (repeat) return !rules.listenOnly;
      post([action = action, down, b = b](HotkeyMonitor& monitor) {
        if (monitor.onKey) monitor.onKey(action, down, b);
      });
      return rules.swallows(action, b);
    }
  }

  if (down) {
    // An unmatched key pressed while modifiers are held is reported as foreign. With Fn held it
    // also spoils the tap, so Fn plus another key is not counted as a quick Fn tap.
    if (!m.empty()) {
      const bool fn = m.containsBits(platform::kModFn);
      post([fn](HotkeyMonitor& monitor) {
        if (fn) monitor.otherKeyDuringFn_ = true;
        if (monitor.onForeignKeyWhileHeld) monitor.onForeignKeyWhileHeld();
      });
    }
    constexpr uint8_t notTyping = platform::kModCmd | platform::kModCtrl | platform::kModFn;
    // Counts as typing only with no modifiers or with Shift or Opt, and leaves out repeats, delete
    // (51) and codes above 95. Shift+A, code 0, qualifies; F5 at 96 and the left arrow at 123 do
    // not.
    if (!repeat && (m.bits() & notTyping) == 0 && code != 51 && code <= 95) {
      post([](HotkeyMonitor& monitor) {
        if (monitor.onTyped) monitor.onTyped();
      });
    }
  }
  return false;
}

bool HotkeyMonitor::onMouseEvent(const platform::TapEvent& event, const TapRules& rules, ModifierSet m) {
  const bool down = event.type == platform::TapEventType::otherMouseDown;
  const int64_t button = event.button;
  if (rules.captureAll) {
    // The reverse of the parsing in binding.cpp: button 3 is reported as "mouse4".
    if (down) emitShortcutKeys(m, "mouse" + std::to_string(button + 1));
    return rules.swallowsWhileCapturing(m, std::nullopt);
  }
  for (const auto& [action, b] : rules.bindings) {
    if (b.mouseButton == button && b.mods == m) {
      post([action = action, down, b = b](HotkeyMonitor& monitor) {
        if (monitor.onKey) monitor.onKey(action, down, b);
      });
      return rules.swallows(action, b);
    }
  }
  return false;
}

// Called from the listener's thread, so the event is emitted there without passing through the
// loop.
void HotkeyMonitor::emitShortcutKeys(ModifierSet mods, const std::string& key) {
  IO::emit("shortcutKeys", {{"mods", mods.names()}, {"key", key}});
}

// ---- Main thread: the Fn tap machine ----

void HotkeyMonitor::modifiersChanged(ModifierSet to, TimePoint now) {
  const ModifierSet before = held_;
  held_ = to;
  const bool fnBefore = before.containsBits(platform::kModFn);
  const bool fnNow = to.containsBits(platform::kModFn);
  bool quick = false;
  if (!fnBefore && fnNow) {
    fnDownAt_ = now;
    otherKeyDuringFn_ = false;
    // Fn went down again while a double tap was waiting to be confirmed. Cancelling the timer
    // keeps the double tap from firing, and this press is judged as the third when it ends.
    if (pendingDoubleTap_.active()) {
      pendingDoubleTap_.cancel();
      pendingDoubleTap_ = TimerHandle();
      thirdTapDown_ = true;
    }
  }
  const bool fnUp = fnBefore && !fnNow;
  // A quick tap is short, had no unmatched key during it, and had Fn as the only modifier held
  // just before the release.
  if (fnUp) quick = within(now, fnDownAt_, quickTap) && !otherKeyDuringFn_ && before == ModifierSet(platform::kModFn);
  // The modifier change is reported before the tap is evaluated, so listeners learn of the release
  // before any double or triple tap callback.
  if (before != to && onModifiersChanged) onModifiersChanged(before, to);
  if (fnUp) fnTapEnded(quick, now);
}

void HotkeyMonitor::resetFnRun() {
  fnTaps_ = 0;
  lastFnTapAt_ = TimePoint::min();
}

void HotkeyMonitor::fnTapEnded(bool quick, TimePoint now) {
  if (thirdTapDown_) {
    // The third tap ends the run either way. If it was held too long, neither the double nor the
    // triple tap is reported.
    thirdTapDown_ = false;
    resetFnRun();
    if (quick && onFnTripleTap) onFnTripleTap();
    return;
  }
  if (!quick) {
    resetFnRun();
    return;
  }
  // A quick tap ending within tapWindow of the previous one makes the count 2; a later one, or the
  // first after a reset, starts again at 1.
  fnTaps_ = within(now, lastFnTapAt_, tapWindow) ? fnTaps_ + 1 : 1;
  lastFnTapAt_ = now;
  if (fnTaps_ != 2) return;
  if (tripleTapNotes) {
    // With triple taps in use, the double tap is held back for one more window, since a third
    // press may follow. The weak reference covers a monitor destroyed in the meantime.
    pendingDoubleTap_ = loop_.after(seconds(tapWindow), [weak = std::weak_ptr<HotkeyMonitor*>(self_)] {
      auto self = weak.lock();
      if (!self) return;
      HotkeyMonitor& m = **self;
      // The handle and the run are cleared before the callback, so the next Fn press starts a
      // fresh run and is not taken for a third tap.
      m.pendingDoubleTap_ = TimerHandle();
      m.resetFnRun();
      if (m.doubleTapHandsFree && m.onFnDoubleTap) m.onFnDoubleTap();
    });
    return;
  }
  resetFnRun();
  if (doubleTapHandsFree && onFnDoubleTap) onFnDoubleTap();
}

}  // namespace orlin
