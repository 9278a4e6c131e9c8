/*
 * Decides what a shortcut event means from the recording state the helper holds: whether a
 * recording runs, its mode, and how long ago it started. Shortcuts with a key come in through
 * keyAction, those made of modifiers alone through modifiersChanged, and both start a held
 * recording through beginHeld, which remembers the binding whose release will end it. Events that
 * do not control a recording go to the host as messages.
 */
#include "app/shortcut_actions.h"

#include "app/helper.h"
#include "host/io.h"

namespace orlin {

namespace {
bool subset(ModifierSet a, ModifierSet b) { return b.containsBits(a.bits()); }
}  // namespace

ShortcutActions::ShortcutActions(Helper& helper, HotkeyMonitor& hotkeys) : helper_(helper), hotkeys_(hotkeys) {}

// held_ keeps its last value after a recording ends, so it counts only while a recording runs and
// is being held.
std::optional<Binding> ShortcutActions::heldBinding() const {
  if (!helper_.recordingId || !helper_.holding) return std::nullopt;
  return held_;
}

std::optional<Binding> ShortcutActions::bindingFor(HotkeyAction action) const {
  auto it = hotkeys_.bindings().find(action);
  if (it == hotkeys_.bindings().end()) return std::nullopt;
  return it->second;
}

double ShortcutActions::sinceStart() const { return toSeconds(helper_.loop().now() - helper_.startedAt); }

void ShortcutActions::beginHeld(Mode mode, const Binding& binding) {
  held_ = binding;
  helper_.begin(mode, true, "hotkey");
}

void ShortcutActions::keyAction(HotkeyAction action, bool down, std::optional<Binding> binding) {
  if (helper_.settings.shortcutRecording || !helper_.settings.hotkeysEnabled) return;
  const bool recording = helper_.recordingId.has_value();
  switch (action) {
    case HotkeyAction::pushToTalk:
    case HotkeyAction::command: {
      const std::optional<Binding> b = binding ? binding : bindingFor(action);
      // Modifier-only bindings are left to modifiersChanged; acting on them here too would handle
      // one press twice.
      if (!b || b->isModifierOnly()) return;
      if (down) {
        // A further key-down during a recording is ignored, so a repeating key cannot start a
        // second one.
        if (!recording) beginHeld(action == HotkeyAction::command ? Mode::command : Mode::dictation, *b);
        return;
      }
      const auto held = heldBinding();
      // Only the shortcut that holds the recording can end it. With minHold at 0.25, a release
      // after 0.1 s cancels as "too-short" and one after 0.4 s stops normally.
      if (recording && held && *held == *b) {
        if (sinceStart() < helper_.settings.minHold) helper_.cancel("too-short");
        else helper_.stop("hotkey");
      }
      return;
    }
    case HotkeyAction::handsFree:
      if (!down) return;
      if (!recording) {
        helper_.begin(Mode::handsFree, false, "hotkey");
        helper_.cues.play("lock");
      } else if (helper_.mode == Mode::handsFree) {
        helper_.stop("hotkey");
      } else {
        helper_.latchHandsFree();
      }
      return;
    case HotkeyAction::cancel:
      if (!down) return;
      if (recording) helper_.cancel("escape");
      else IO::emit("hotkey", {{"action", "dismiss"}});
      return;
    case HotkeyAction::pressEnter:
      if (!down || recording) return;
      // Runs on a later turn of the loop, and pressReturn is checked at that point, not now.
      helper_.loop().post([this] {
        if (pressReturn) pressReturn();
      });
      return;
    case HotkeyAction::pasteLast:
    case HotkeyAction::copyLast:
    case HotkeyAction::scratchpad:
      if (down) IO::emit("hotkey", {{"action", rawValue(action)}});
      return;
    case HotkeyAction::dismiss:
      return;
  }
}

void ShortcutActions::modifiersChanged(ModifierSet before, ModifierSet now) {
  if (helper_.settings.shortcutRecording) {
    IO::emit("shortcutKeys", {{"mods", now.names()}, {"key", nullptr}});
    return;
  }
  if (!helper_.settings.hotkeysEnabled) return;
  const std::optional<Binding> p = bindingFor(HotkeyAction::pushToTalk);
  const std::optional<Binding> c = bindingFor(HotkeyAction::command);
  if (helper_.recordingId) {
    if (helper_.mode == Mode::handsFree) {
      // Needs a fresh press: the modifiers now match exactly and were not all down before. With fn
      // bound, going from nothing to fn stops the recording, but going from fn+shift to fn does
      // not.
      if (p && p->isModifierOnly() && !subset(p->mods, before) && now == p->mods) helper_.stop("hotkey");
      return;
    }
    const auto h = heldBinding();
    if (!h) return;
    // With fn for dictation and fn+ctrl for command, pressing fn starts a dictation, and adding
    // ctrl within a second turns it into a command. held_ moves to the larger binding, so letting
    // go of either modifier then ends it.
    if (helper_.mode == Mode::dictation && c && c->isModifierOnly() && now == c->mods && subset(h->mods, c->mods) &&
        sinceStart() < 1.0) {
      held_ = *c;
      helper_.switchToCommand();
      return;
    }
    // Extra modifiers do no harm; the recording ends once one of the held binding's own modifiers
    // is up.
    if (!subset(h->mods, now)) {
      if (sinceStart() < helper_.settings.minHold) helper_.cancel("too-short");
      else helper_.stop("hotkey");
    }
    return;
  }
  // Command is tested first, so it wins when both shortcuts use the same modifiers.
  if (c && c->isModifierOnly() && now == c->mods) {
    beginHeld(Mode::command, *c);
    return;
  }
  if (p && p->isModifierOnly() && now == p->mods) beginHeld(Mode::dictation, *p);
}

// Another key soon after the start suggests that the modifiers belonged to some other shortcut, so
// the recording is dropped. From 1.5 s on, such keys are ignored.
void ShortcutActions::foreignKeyWhileHeld() {
  if (helper_.recordingId && heldBinding() && helper_.mode != Mode::handsFree && sinceStart() < 1.5)
    helper_.cancel("shortcut");
}

void ShortcutActions::custom(const std::string& name) {
  if (!helper_.settings.shortcutRecording && helper_.settings.hotkeysEnabled && !helper_.recordingId)
    IO::emit("hotkey", {{"action", "custom"}, {"id", name}});
}

void ShortcutActions::typed() {
  if (helper_.recordingId) return;
  const TimePoint now = helper_.loop().now();
  while (!typed_.empty() && toSeconds(now - typed_.front()) >= 45) typed_.pop_front();
  typed_.push_back(now);
  // 140 keystrokes within 45 seconds, about three a second, trigger the reminder. Clearing the
  // list means the next one needs 140 new keystrokes.
  if (typed_.size() >= 140) {
    typed_.clear();
    IO::emit("typingReminder", {{"app", frontmostAppName ? frontmostAppName() : std::string()}});
  }
}

void ShortcutActions::fnDoubleTap() {
  if (helper_.recordingId) return;
  helper_.begin(Mode::handsFree, false, "double-tap");
  helper_.cues.play("lock");
}

void ShortcutActions::fnTripleTap() {
  if (helper_.settings.hotkeysEnabled && !helper_.settings.shortcutRecording && !helper_.recordingId)
    IO::emit("hotkey", {{"action", "tripleTap"}});
}

void ShortcutActions::simulate(const Json& message) {
  const auto action = hotkeyActionFromRaw(msg::str(message, "action").value_or(""));
  if (action) {
    keyAction(*action, msg::boolean(message, "down", true), std::nullopt);
  } else {
    // Without a known action the message describes a modifier change; names that bitOf does not
    // know are skipped.
    auto toSet = [&](const char* key) {
      ModifierSet set;
      for (const auto& name : msg::strs(message, key))
        if (auto bit = ModifierSet::bitOf(name)) set.insert(*bit);
      return set;
    };
    modifiersChanged(toSet("before"), toSet("now"));
  }
  IO::reply(ridOf(message), {{"recording", helper_.recordingId.has_value()}, {"mode", rawString(helper_.mode)}});
}

}  // namespace orlin
