// A shortcut monitor on a virtual-time loop with a fake event tap, recording every callback.
#pragma once

#include "shortcuts/hotkey_monitor.h"
#include "tests/shortcuts/fake_event_tap.h"

#include <memory>
#include <string>
#include <vector>

namespace orlin::testing {

// The fields go in the order type, key code, flags, repeat, button, synthetic. Mouse events carry
// key code 0, which is also the code of "a", so the type has to be looked at before the code.
inline platform::TapEvent keyDown(uint16_t code, uint64_t flags = 0, bool repeat = false) {
  return {platform::TapEventType::keyDown, code, flags, repeat, 0, false};
}
inline platform::TapEvent keyUp(uint16_t code, uint64_t flags = 0) {
  return {platform::TapEventType::keyUp, code, flags, false, 0, false};
}
inline platform::TapEvent flagsChanged(uint16_t code, uint64_t flags) {
  return {platform::TapEventType::flagsChanged, code, flags, false, 0, false};
}
inline platform::TapEvent mouseDown(int64_t button, uint64_t flags = 0) {
  return {platform::TapEventType::otherMouseDown, 0, flags, false, button, false};
}
inline platform::TapEvent mouseUp(int64_t button, uint64_t flags = 0) {
  return {platform::TapEventType::otherMouseUp, 0, flags, false, button, false};
}

constexpr uint64_t kCmd = platform::kFlagCommand, kCtrl = platform::kFlagControl, kOpt = platform::kFlagAlternate,
                   kShift = platform::kFlagShift, kFn = platform::kFlagSecondaryFn;
// The process that counts as the host application; the tests use any other number, such as 7, for
// a foreign one.
constexpr int kAppPid = 4242;

// The order of the members matters: the monitor refers to the loop and the tap, so it is built
// after them and destroyed before them. The handlers capture this, so a fixture must stay where it
// was made.
struct MonitorFixture {
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  MainLoop loop{clock};
  FakeEventTap tap;
  bool trusted = true;
  // The answer is read from the field at each question, so a test can change trusted between two
  // starts.
  HotkeyMonitor monitor{loop, &tap, [this] { return trusted; }, kAppPid};
  std::vector<std::string> calls;

  MonitorFixture() {
    monitor.onKey = [this](HotkeyAction a, bool down, const Binding&) {
      calls.push_back(std::string("key:") + rawValue(a) + (down ? ":down" : ":up"));
      return true;
    };
    // Writes the old and new sets around a ">", with a "+" after each name: pressing Ctrl gives
    // "mods:>ctrl+", letting go of Fn gives "mods:fn+>".
    monitor.onModifiersChanged = [this](ModifierSet before, ModifierSet after) {
      std::string s = "mods:";
      for (auto& n : before.names()) s += n + "+";
      s += ">";
      for (auto& n : after.names()) s += n + "+";
      calls.push_back(s);
    };
    monitor.onForeignKeyWhileHeld = [this] { calls.push_back("foreign"); };
    monitor.onTyped = [this] { calls.push_back("typed"); };
    monitor.onFnDoubleTap = [this] { calls.push_back("double"); };
    monitor.onFnTripleTap = [this] { calls.push_back("triple"); };
    monitor.onCustom = [this](const std::string& name) { calls.push_back("custom:" + name); };
    monitor.onTapRestarted = [this](const std::string& reason) { calls.push_back("restarted:" + reason); };
  }

  // Delivers an event on the "listener's thread" and runs what it posted.
  bool send(const platform::TapEvent& e) {
    // The decision is fixed before the posted work runs, just as a real listener must answer at
    // once; nothing a handler does in the loop can change it.
    const bool withheld = tap.deliver(e);
    loop.runUntilIdle();
    return withheld;
  }
  // Empties the record as well, so each check sees just the calls made since the one before.
  std::vector<std::string> take() {
    auto out = calls;
    calls.clear();
    return out;
  }
  // Keeps the other actions' bindings and replaces the one for this action. The names must parse,
  // as the result is dereferenced unchecked.
  void bind(HotkeyAction a, std::vector<std::string> parts) {
    auto b = monitor.bindings();
    b[a] = *Binding::init(parts);
    monitor.setBindings(b);
  }
};

}  // namespace orlin::testing
