// The controller's side of the shortcut monitor's callbacks: how each shortcut starts, ends,
// cancels, latches or converts a dictation recording, which ones reach the host as "hotkey"
// events, the typing reminder, and the "simulate" command. Main thread only.
#pragma once

#include "host/message.h"
#include "app/mode.h"
#include "platform/main_loop.h"
#include "shortcuts/binding.h"
#include "shortcuts/hotkey_monitor.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace orlin {

class Helper;

class ShortcutActions {
 public:
  ShortcutActions(Helper& helper, HotkeyMonitor& hotkeys);

  // A bound action key went down or up. With no binding, the monitor's binding for the action.
  void keyAction(HotkeyAction action, bool down, std::optional<Binding> binding);
  void modifiersChanged(ModifierSet before, ModifierSet now);
  void foreignKeyWhileHeld();
  void custom(const std::string& name);
  void typed();
  void fnDoubleTap();
  void fnTripleTap();
  // The command "simulate".
  void simulate(const Json& message);

  // The binding whose release ends the active recording, if any.
  std::optional<Binding> heldBinding() const;

  // Seams: sends a Return key press; the frontmost application's display name ("" if none).
  std::function<void()> pressReturn;
  std::function<std::string()> frontmostAppName;

 private:
  void beginHeld(Mode mode, const Binding& binding);
  std::optional<Binding> bindingFor(HotkeyAction action) const;
  double sinceStart() const;

  Helper& helper_;
  HotkeyMonitor& hotkeys_;
  std::optional<Binding> held_;
  std::deque<TimePoint> typed_;
};

}  // namespace orlin
