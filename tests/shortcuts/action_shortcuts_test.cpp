// Desktops that report shortcut actions instead of keys (a desktop portal, a compositor binding
// running the trigger command): the monitor turns an action's press and release into what its
// binding would have done, and the controller acts on them as on keys.
#include "tests/shortcuts/monitor_fixture.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/fake_audio.h"

#include <gtest/gtest.h>

namespace orlin::testing {
namespace {

struct ActionMonitor : MonitorFixture {
  ActionMonitor() {
    tap.withholds = false;
    bind(HotkeyAction::pushToTalk, {"ctrl", "opt"});
    bind(HotkeyAction::command, {"ctrl", "opt", "shift"});
    bind(HotkeyAction::handsFree, {"cmd", "space"});
    monitor.setCustom({{"notes", *Binding::init({"cmd", "opt", "n"})}});
    monitor.start();
  }
  void action(const std::string& name, bool down) {
    tap.action(name, down);
    loop.runUntilIdle();
  }
};

TEST(ActionShortcuts, EachKindOfBindingActsAsItsKeysWould) {
  ActionMonitor f;
  EXPECT_TRUE(f.monitor.listenOnly());
  EXPECT_TRUE(f.tap.startedListenOnly);

  f.action("handsFree", true);
  f.action("handsFree", true);  // a repeated press
  f.action("handsFree", false);
  f.action("notes", true);
  f.action("notes", false);
  // Modifier-only bindings are their modifiers held; a second one adds its own.
  f.action("pushToTalk", true);
  f.action("command", true);
  f.action("command", false);
  f.action("pushToTalk", false);
  f.action("pushToTalk", false);  // a release without a press
  f.action("unknown", true);
  EXPECT_EQ(f.take(), (std::vector<std::string>{"key:handsFree:down", "key:handsFree:up", "custom:notes",
                                                "mods:>ctrl+opt+", "mods:ctrl+opt+>ctrl+opt+shift+",
                                                "mods:ctrl+opt+shift+>ctrl+opt+", "mods:ctrl+opt+>"}));
}

TEST(ActionShortcuts, AReleaseUsesTheBindingOfItsPress) {
  ActionMonitor f;
  f.action("handsFree", true);
  f.bind(HotkeyAction::handsFree, {"f5"});
  std::optional<Binding> released;
  f.monitor.onKey = [&](HotkeyAction, bool down, const Binding& b) {
    if (!down) released = b;
    return false;
  };
  f.action("handsFree", false);
  EXPECT_EQ(released, Binding::init({"cmd", "space"}));
}

TEST(ActionShortcuts, RecordingEveryCombinationMatchesNoPressButLetsReleasesThrough) {
  ActionMonitor f;
  f.action("handsFree", true);
  f.monitor.setCaptureAll(true);
  f.action("pushToTalk", true);
  f.action("handsFree", false);
  EXPECT_EQ(f.take(), (std::vector<std::string>{"key:handsFree:down", "key:handsFree:up"}));
}

TEST(ActionShortcuts, StoppingForgetsHeldActions) {
  ActionMonitor f;
  f.action("handsFree", true);
  f.monitor.stop();
  f.monitor.start();
  f.action("handsFree", false);
  EXPECT_EQ(f.take(), std::vector<std::string>{"key:handsFree:down"});
}

// A restart of a running listener keeps what is held; one that fails releases it.
TEST(ActionShortcuts, ARestartKeepsHeldActionsAndAFailedOneReleasesThem) {
  ActionMonitor f;
  f.action("pushToTalk", true);
  f.action("handsFree", true);
  ASSERT_TRUE(f.monitor.start());
  f.action("pushToTalk", false);
  f.action("handsFree", false);
  EXPECT_EQ(f.take(), (std::vector<std::string>{"mods:>ctrl+opt+", "key:handsFree:down", "mods:ctrl+opt+>",
                                                "key:handsFree:up"}));
  f.action("pushToTalk", true);
  f.action("handsFree", true);
  f.tap.startSucceeds = false;
  EXPECT_FALSE(f.monitor.start());
  EXPECT_EQ(f.take(), (std::vector<std::string>{"mods:>ctrl+opt+", "key:handsFree:down", "key:handsFree:up",
                                                "mods:ctrl+opt+>"}));
}

TEST(ActionShortcuts, TheListenerIsToldEachChangeOfTheShortcuts) {
  ActionMonitor f;
  ASSERT_FALSE(f.tap.shortcutHistory.empty());
  const auto& last = f.tap.shortcutHistory.back();
  ASSERT_EQ(last.size(), 4u);
  // Bound actions in their order, then the custom shortcuts.
  EXPECT_EQ(last[0], (platform::ActionShortcut{"pushToTalk", {"ctrl", "opt"}, "", std::nullopt}));
  EXPECT_EQ(last[1], (platform::ActionShortcut{"handsFree", {"cmd"}, "space", std::nullopt}));
  EXPECT_EQ(last[2], (platform::ActionShortcut{"command", {"ctrl", "opt", "shift"}, "", std::nullopt}));
  EXPECT_EQ(last[3], (platform::ActionShortcut{"notes", {"cmd", "opt"}, "n", std::nullopt}));
  // Flags that change nothing about the shortcuts send nothing.
  const size_t sent = f.tap.shortcutHistory.size();
  f.monitor.setRecording(true);
  f.monitor.setEnabled(false);
  EXPECT_EQ(f.tap.shortcutHistory.size(), sent);
  f.bind(HotkeyAction::pasteLast, {"mouse4"});
  ASSERT_EQ(f.tap.shortcutHistory.size(), sent + 1);
  EXPECT_EQ(f.tap.shortcutHistory.back().back().action, "notes");
  EXPECT_EQ(f.tap.shortcutHistory.back()[3], (platform::ActionShortcut{"pasteLast", {}, "", 3}));
}

// The controller on such a desktop, from press to event.
struct ActionController : ControllerFixture {
  FakeAudioDevices devices = FakeAudioDevices::twoMicrophones();
  FakeAudioEngine engine;
  FakeSoundPlayer player;
  FakeEventTap tap;

  void SetUp() override {
    tap.withholds = false;
    makeHelper([this](PlatformServices& services) {
      services.audioDevices = &devices;
      services.audioEngine = &engine;
      services.soundPlayer = &player;
      services.eventTap = &tap;
    });
    helper->runInBackground = [](std::function<void()> job) { job(); };
    helper->boot();
    loop.runUntilIdle();
  }
  void action(const std::string& name, bool down) {
    tap.action(name, down);
    loop.runUntilIdle();
  }
};

TEST_F(ActionController, PushToTalkHoldsAsLongAsItsShortcutIsHeld) {
  Json reply = handle({{"cmd", "configure"},
                       {"hotkeys", {{"pushToTalk", {"ctrl", "opt"}}, {"command", {"cmd", "shift", "k"}}}}});
  EXPECT_EQ(reply["hotkeysRunning"], true);
  EXPECT_EQ(reply["listenOnly"], true);
  for (const auto& name : {"pushToTalk", "command"}) {
    out.clear();
    action(name, true);
    ASSERT_EQ(out.events("recording").size(), 1u) << name;
    loop.advance(2.0);
    EXPECT_TRUE(out.events("stopped").empty()) << name;
    action(name, false);
    ASSERT_EQ(out.events("stopped").size(), 1u) << name;
    EXPECT_EQ(out.events("stopped")[0]["source"], "hotkey");
  }
  EXPECT_EQ(out.events("transcript").at(0)["mode"], "command");

  // A short press is too short, as a short key press is.
  out.clear();
  action("pushToTalk", true);
  loop.advance(0.1);
  action("pushToTalk", false);
  EXPECT_EQ(out.events("cancelled").at(0)["reason"], "too-short");
}

// A permission change restarts the listener just after push-to-talk went down: its release
// still ends the recording.
TEST_F(ActionController, ARestartOfTheListenerKeepsPushToTalkHeld) {
  handle({{"cmd", "configure"}, {"hotkeys", {{"pushToTalk", {"ctrl", "opt"}}}}});
  action("pushToTalk", true);
  ASSERT_EQ(out.events("recording").size(), 1u);
  const int starts = tap.starts;
  probes.accessibilityTrusted = !probes.accessibilityTrusted;
  for (int i = 0; i < 200 && out.events("permissions").empty(); ++i) loop.advance(0.1);
  ASSERT_EQ(out.events("permissions").size(), 1u);
  ASSERT_GT(tap.starts, starts);
  EXPECT_TRUE(out.events("stopped").empty());
  loop.advance(1.0);
  action("pushToTalk", false);
  ASSERT_EQ(out.events("stopped").size(), 1u);
  EXPECT_EQ(out.events("stopped")[0]["source"], "hotkey");
}

TEST_F(ActionController, HandsFreeTogglesAndCustomShortcutsReachTheHost) {
  handle({{"cmd", "configure"},
          {"hotkeys", {{"handsFree", {"ctrl", "opt", "space"}}}},
          {"custom", {{"notes", {"cmd", "opt", "n"}}}}});
  action("handsFree", true);
  action("handsFree", false);
  EXPECT_EQ(out.events("recording").at(0)["mode"], "handsFree");
  loop.advance(3);
  action("notes", true);  // not while recording
  action("notes", false);
  action("handsFree", true);
  action("handsFree", false);
  ASSERT_EQ(out.events("stopped").size(), 1u);
  action("notes", true);
  const auto hotkey = out.events("hotkey");
  ASSERT_EQ(hotkey.size(), 1u);
  EXPECT_EQ(hotkey[0]["action"], "custom");
  EXPECT_EQ(hotkey[0]["id"], "notes");
  auto status = handle({{"cmd", "status"}}, "s");
  EXPECT_EQ(status["hotkeysRunning"], true);
  EXPECT_EQ(status["listenOnly"], true);
}

}  // namespace
}  // namespace orlin::testing
