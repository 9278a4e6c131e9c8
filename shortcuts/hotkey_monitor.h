// The global shortcut listener: matches every key and extra-button event of the desktop against
// the configured bindings on the listener's thread, withholds what the rules say, tracks the held
// modifiers, recognises Fn double and triple taps, and in capture mode reports every combination
// to the host. Every callback runs on the main thread.
#pragma once

#include "platform/event_tap.h"
#include "platform/main_loop.h"
#include "shortcuts/binding.h"
#include "shortcuts/tap_rules.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orlin {

class HotkeyMonitor {
 public:
  // Longest gap between the ends of two quick Fn taps of one run, and how long a double tap
  // waits for a third.
  static constexpr double tapWindow = 0.4;
  // Longest press that counts as a quick Fn tap.
  static constexpr double quickTap = 0.25;

  // `tap` may be null (no desktop: start() fails). `accessibilityTrusted` decides whether the
  // listener may withhold events. `appPid` is the host app's process id.
  HotkeyMonitor(MainLoop& loop, platform::EventTap* tap, std::function<bool()> accessibilityTrusted, int appPid);
  ~HotkeyMonitor();
  HotkeyMonitor(const HotkeyMonitor&) = delete;
  HotkeyMonitor& operator=(const HotkeyMonitor&) = delete;

  // Main thread. start() on a running monitor restarts the listener and keeps what is held, whose
  // release then comes through the new listener; when the listener does not start again, what
  // was held counts as released. stop() forgets what is held.
  bool start();
  void stop();
  // Asks the listener: one whose desktop went away has stopped on its own.
  bool isRunning() const { return running_ && tap_ && tap_->isRunning(); }

  // Binding tables and flags; each setter publishes a new rules snapshot.
  const std::map<HotkeyAction, Binding>& bindings() const { return bindings_; }
  void setBindings(std::map<HotkeyAction, Binding> value);
  const std::vector<std::pair<HotkeyAction, Binding>>& alternates() const { return alternates_; }
  void setAlternates(std::vector<std::pair<HotkeyAction, Binding>> value);
  const std::map<std::string, Binding>& custom() const { return custom_; }
  void setCustom(std::map<std::string, Binding> value);
  bool captureAll() const { return captureAll_; }
  void setCaptureAll(bool value);
  bool captureSwallows() const { return captureSwallows_; }
  void setCaptureSwallows(bool value);
  bool enabled() const { return enabled_; }
  void setEnabled(bool value);
  bool recording() const { return recording_; }
  void setRecording(bool value);
  bool listenOnly() const { return listenOnly_; }
  void setListenOnly(bool value);
  bool frontIsOrlin() const { return frontIsOrlin_; }
  int appPid() const { return appPid_; }

  bool doubleTapHandsFree = false;
  bool tripleTapNotes = false;

  // The held modifiers as the main thread last saw them.
  ModifierSet held() const { return held_; }

  // The new set of held modifiers at `now`: updates the held set and runs the Fn tap machine.
  void modifiersChanged(ModifierSet to, TimePoint now);
  // An application was activated (its pid when known).
  void applicationActivated(std::optional<int> pid);
  // On a desktop that reports shortcuts instead of keys: the shortcut of `action` (an action's
  // raw name or a custom shortcut's name) went down or up. Acts as the action's binding would:
  // a key or button binding as its key, a modifier-only one as its modifiers held, a custom
  // shortcut as its key. Repeated presses and releases without a press are ignored.
  void actionChanged(const std::string& action, bool down);
  // The shortcuts such a desktop is asked to watch for: one per bound action and custom shortcut.
  std::vector<platform::ActionShortcut> actionShortcuts() const;

  // The listener's decision for one event (listener's thread): true withholds it.
  bool onTap(const platform::TapEvent& event);
  // The current snapshot.
  std::shared_ptr<const TapRules> rules() const;

  // Callbacks (main thread, each only if set).
  std::function<bool(HotkeyAction action, bool down, const Binding& binding)> onKey;
  std::function<void(ModifierSet before, ModifierSet after)> onModifiersChanged;
  std::function<void()> onForeignKeyWhileHeld;
  std::function<void()> onTyped;
  std::function<void()> onFnDoubleTap;
  std::function<void()> onFnTripleTap;
  std::function<void(const std::string& name)> onCustom;
  std::function<void(const std::string& reason)> onTapRestarted;
  // The desktop took the shortcuts without keys; the user assigns them at `where`.
  std::function<void(const std::string& where)> onKeysUnassigned;

 private:
  void publish();
  // "shortcutKeys" to the host, straight from the listener's thread.
  static void emitShortcutKeys(ModifierSet mods, const std::string& key);
  void post(std::function<void(HotkeyMonitor&)> task);
  void fnTapEnded(bool quick, TimePoint now);
  void resetFnRun();
  bool onKeyEvent(const platform::TapEvent& event, const TapRules& rules, ModifierSet m);
  bool onMouseEvent(const platform::TapEvent& event, const TapRules& rules, ModifierSet m);
  // The held set becomes the modifiers of the held modifier-only actions (no Fn tap machine:
  // such a desktop never reports the Fn key itself).
  void actionModifiersChanged();
  // Everything held counts as released, with the callbacks a release makes.
  void releaseHeld();

  MainLoop& loop_;
  platform::EventTap* tap_;
  std::function<bool()> accessibilityTrusted_;
  const int appPid_;
  // Posted tasks hold this weakly and do nothing once the monitor is gone.
  std::shared_ptr<HotkeyMonitor*> self_;

  std::map<HotkeyAction, Binding> bindings_;
  std::vector<std::pair<HotkeyAction, Binding>> alternates_;
  std::map<std::string, Binding> custom_;
  bool captureAll_ = false;
  bool captureSwallows_ = true;
  bool enabled_ = true;
  bool recording_ = false;
  bool listenOnly_ = false;
  bool frontIsOrlin_ = false;
  bool running_ = false;

  ModifierSet held_;
  // Actions held down on a desktop that reports actions, with the binding they were pressed with
  // (none for a custom shortcut), and the shortcuts last handed to the listener.
  struct HeldAction {
    std::optional<HotkeyAction> action;
    Binding binding;
  };
  std::map<std::string, HeldAction> heldActions_;
  std::vector<platform::ActionShortcut> sentActionShortcuts_;
  TimePoint fnDownAt_ = TimePoint::min();     // distant past
  TimePoint lastFnTapAt_ = TimePoint::min();  // distant past
  int fnTaps_ = 0;
  TimerHandle pendingDoubleTap_;
  bool thirdTapDown_ = false;
  bool otherKeyDuringFn_ = false;

  mutable std::mutex rulesLock_;
  std::shared_ptr<const TapRules> rules_;
  // Listener's thread only (reset by start before the thread exists).
  bool tapFnHeld_ = false;
};

}  // namespace orlin
