// The two withholding decisions of a rules snapshot.
#include "shortcuts/tap_rules.h"

#include <gtest/gtest.h>

namespace orlin {
namespace {

// Dereferences the result of Binding::init without a check, so the parts must be ones that init
// accepts; use it only with literal bindings known to parse.
Binding bind(std::vector<std::string> parts) { return *Binding::init(parts); }

// Pins when a matched action is kept from the focused window. Cancel on escape is swallowed only
// while recording, and dismiss is not swallowed in either state. Push-to-talk and command depend
// on the binding: opt+space and mouse5 are swallowed, while fn alone or ctrl+opt, which hold
// nothing but modifiers, pass through.
TEST(TapRulesTest, SwallowsByAction) {
  struct Case {
    HotkeyAction action;
    std::vector<std::string> binding;
    bool recording, enabled, listenOnly, expected;
  };
  const std::vector<Case> cases = {
      {HotkeyAction::handsFree, {"ctrl", "space"}, false, true, false, true},
      {HotkeyAction::pasteLast, {"ctrl", "v"}, false, true, false, true},
      {HotkeyAction::copyLast, {"ctrl", "c"}, false, true, false, true},
      {HotkeyAction::pressEnter, {"return"}, false, true, false, true},
      {HotkeyAction::scratchpad, {"mouse4"}, false, true, false, true},
      {HotkeyAction::cancel, {"escape"}, false, true, false, false},
      {HotkeyAction::cancel, {"escape"}, true, true, false, true},
      {HotkeyAction::dismiss, {"escape"}, false, true, false, false},
      {HotkeyAction::dismiss, {"escape"}, true, true, false, false},
      {HotkeyAction::pushToTalk, {"opt", "space"}, false, true, false, true},
      {HotkeyAction::pushToTalk, {"fn"}, false, true, false, false},
      {HotkeyAction::command, {"mouse5"}, false, true, false, true},
      {HotkeyAction::command, {"ctrl", "opt"}, false, true, false, false},
      {HotkeyAction::handsFree, {"ctrl", "space"}, false, false, false, false},
      {HotkeyAction::handsFree, {"ctrl", "space"}, false, true, true, false},
      {HotkeyAction::cancel, {"escape"}, true, false, false, false},
      {HotkeyAction::cancel, {"escape"}, true, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.action)) + " recording=" + std::to_string(c.recording) +
                 " enabled=" + std::to_string(c.enabled) + " listenOnly=" + std::to_string(c.listenOnly));
    // A fresh snapshot for each row, so no flag carries over from the row before.
    TapRules r;
    r.recording = c.recording;
    r.enabled = c.enabled;
    r.listenOnly = c.listenOnly;
    EXPECT_EQ(r.swallows(c.action, bind(c.binding)), c.expected);
  }
}

// Pins which keys are withheld while a new shortcut is being captured. The answer depends on the
// held modifiers as well as the key: 53 passes through with cmd but is swallowed with nothing
// held.
TEST(TapRulesTest, SwallowsWhileCapturing) {
  struct Case {
    ModifierSet held;
    std::optional<int64_t> key;
    bool front, captureSwallows, listenOnly, expected;
  };
  const std::vector<Case> cases = {
      {{"cmd"}, 48, true, true, false, false},           // cmd+tab stays with the system
      {{"cmd"}, 40, true, true, false, true},            // cmd+k
      {{"ctrl"}, 48, true, true, false, true},           // the exception needs cmd
      {{"cmd"}, std::nullopt, true, true, false, true},  // mouse button
      {{"cmd", "shift"}, 49, true, true, false, false},  // cmd+shift+space
      {{"cmd"}, 53, true, true, false, false},
      {{"cmd"}, 12, true, true, false, false},
      {{"cmd"}, 50, true, true, false, false},
      {{}, 53, true, true, false, true},
      {{"cmd"}, 40, false, true, false, false},  // another application in front
      {{"cmd"}, 40, true, false, false, false},  // capture does not swallow
      {{}, 0, true, true, true, false},          // listen-only
  };
  for (const auto& c : cases) {
    TapRules r;
    r.frontIsOrlin = c.front;
    r.captureSwallows = c.captureSwallows;
    r.listenOnly = c.listenOnly;
    r.captureAll = true;
    // The failure message prints -1 for a missing key, because 0 is a key value used in the table.
    EXPECT_EQ(r.swallowsWhileCapturing(c.held, c.key), c.expected)
        << testing::PrintToString(c.held.names()) << " key " << (c.key ? *c.key : -1);
  }
  // Only two fields are set here, so the expected true also relies on the defaults of
  // captureSwallows and listenOnly: the table above shows that either one can turn the answer to
  // false.
  TapRules disabled;
  disabled.enabled = false;
  disabled.frontIsOrlin = true;
  EXPECT_TRUE(disabled.swallowsWhileCapturing({}, 40));  // capture ignores `enabled`
}

}  // namespace
}  // namespace orlin
