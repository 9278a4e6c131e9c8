// The desktop's raw input as the shortcut listener sees it: every key down, key up, modifier
// change and extra mouse button of the whole desktop, delivered in order to one callback on one
// thread; the combinations withheld from the other applications; the frontmost application.
// Key codes are the helper's virtual key codes (ANSI positions), flags the helper's flag bits.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orlin::platform {

// The helper posts its own keystrokes from a private input device whose name starts with this;
// the listener never reports events that come from it.
inline constexpr const char* kSyntheticDeviceName = "orlin-synthetic";

// Event flags.
inline constexpr uint64_t kFlagShift = 0x20000;
inline constexpr uint64_t kFlagControl = 0x40000;
inline constexpr uint64_t kFlagAlternate = 0x80000;
inline constexpr uint64_t kFlagCommand = 0x100000;
inline constexpr uint64_t kFlagSecondaryFn = 0x800000;

// The virtual key code of the Fn key, and the code of a key the helper has no code for.
inline constexpr uint16_t kFnKeyCode = 63;
inline constexpr uint16_t kUnknownKeyCode = 0xFFFF;

// Modifier bits of a withheld combination.
enum ModifierBits : uint8_t { kModCtrl = 1, kModOpt = 2, kModShift = 4, kModCmd = 8, kModFn = 16 };

enum class TapEventType { keyDown, keyUp, flagsChanged, otherMouseDown, otherMouseUp };

struct TapEvent {
  TapEventType type = TapEventType::keyDown;
  uint16_t keyCode = 0;     // key events and modifier changes
  uint64_t flags = 0;       // the modifiers held with the event (kFlag… bits)
  bool autoRepeat = false;  // key down repeated by holding the key
  int64_t button = 0;       // mouse events: 0-based (2 middle, 3 and up the extra buttons)
  bool synthetic = false;   // posted by the helper itself
};

// The key and button combinations to withhold. A combination matches an event when its key (or
// button) is the event's and its modifiers are exactly the event's.
struct GrabSet {
  struct Key {
    uint16_t keyCode;
    uint8_t mods;
    bool operator==(const Key&) const = default;
  };
  struct Button {
    int64_t button;
    uint8_t mods;
    bool operator==(const Button&) const = default;
  };
  std::vector<Key> keys;
  std::vector<Button> buttons;
  // Every key with any modifiers, except the combinations in `keyExceptions`.
  bool allKeys = false;
  std::vector<Key> keyExceptions;
  // Every extra button with any modifiers.
  bool allButtons = false;

  bool containsKey(uint16_t keyCode, uint8_t mods) const;
  bool containsButton(int64_t button, uint8_t mods) const;
  bool empty() const { return keys.empty() && buttons.empty() && !allKeys && !allButtons; }
  bool operator==(const GrabSet&) const = default;
};

inline bool GrabSet::containsKey(uint16_t keyCode, uint8_t mods) const {
  if (allKeys) {
    for (const auto& k : keyExceptions)
      if (k.keyCode == keyCode && k.mods == mods) return false;
    return true;
  }
  for (const auto& k : keys)
    if (k.keyCode == keyCode && k.mods == mods) return true;
  return false;
}

inline bool GrabSet::containsButton(int64_t button, uint8_t mods) const {
  if (allButtons) return true;
  for (const auto& b : buttons)
    if (b.button == button && b.mods == mods) return true;
  return false;
}

// A shortcut that the desktop itself watches for (a desktop portal, a compositor's key binding
// running a command) and reports as the press and release of an action.
struct ActionShortcut {
  std::string action;             // "pushToTalk", "handsFree", "command", …, or a custom shortcut's name
  std::vector<std::string> mods;  // modifier names: "ctrl", "opt", "shift", "cmd", "fn"
  std::string key;                // the key's name ("space", "f5"); empty for modifiers alone or a button
  std::optional<int64_t> button;  // 0-based extra mouse button
  bool operator==(const ActionShortcut&) const = default;
};

class EventTap {
 public:
  struct Callbacks {
    // Every event, on the listener's thread, in order. Returns whether the event is to be
    // withheld; the backend withholds by the grab set, so the answer is informative only.
    std::function<bool(const TapEvent&)> onEvent;
    // The listener re-established itself after the system disturbed it (listener's thread).
    std::function<void(const std::string& reason)> onRestarted;
    // Another application became the frontmost one; its process id when known (listener's
    // thread).
    std::function<void(std::optional<int> pid)> onActivated;
    // A desktop that reports shortcuts instead of keys: an action's shortcut went down or up
    // (listener's thread, in order).
    std::function<void(const std::string& action, bool down)> onAction;
    // A desktop that reports shortcuts took them without keys: the user is to assign the keys
    // in the desktop's settings, at `where` ("System Settings > Shortcuts > orlin"). Any thread.
    std::function<void(const std::string& where)> onUnassigned;
  };

  virtual ~EventTap() = default;
  // Starts listening on a thread named "orlin-hotkeys"; returns once it listens. False when the
  // desktop cannot be reached or refuses raw input. A listen-only tap never withholds.
  virtual bool start(Callbacks callbacks, bool listenOnly) = 0;
  // Stops listening and releases every withheld combination; the thread has ended on return.
  virtual void stop() = 0;
  virtual bool isRunning() const = 0;
  // Keeps the withheld combinations equal to `grabs` while running. Any thread.
  virtual void setGrabs(const GrabSet& grabs) = 0;
  // The process id of the frontmost application, when known.
  virtual std::optional<int> frontmostPid() = 0;
  // Whether this listener can withhold events from the other applications (a desktop that
  // reports actions cannot: it runs listen-only).
  virtual bool canWithhold() const { return true; }
  // The shortcuts a desktop that reports actions is to watch for, one per action; listeners of
  // raw input ignore them. Main thread, whether running or not.
  virtual void setActionShortcuts(const std::vector<ActionShortcut>& shortcuts) { (void)shortcuts; }
};

// A listener fed by the desktop's reports of actions rather than raw input: it withholds
// nothing and does not know the frontmost application.
class ReportedActionsTap : public EventTap {
 public:
  void setGrabs(const GrabSet&) override {}
  std::optional<int> frontmostPid() override { return std::nullopt; }
  bool canWithhold() const override { return false; }
};

}  // namespace orlin::platform
