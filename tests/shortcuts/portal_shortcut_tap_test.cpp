// Shortcuts through the global shortcuts portal against the stand-in portal: one shortcut per
// action with its binding as the preferred trigger, the user's approval asked once, Activated and
// Deactivated as the action's press and release, bindings sent again when they change, a session
// the desktop ends, and a refusal.
#include "platform/linux/portal/portal_shortcut_tap.h"
#include "tests/support/stand_in_portal.h"

#include <gtest/gtest.h>
#include <gio/gio.h>

#include <mutex>
#include <thread>

namespace orlin::platform {
namespace {

using testing::StandInPortal;
using testing::TempDir;
using Record = StandInPortal::Record;

// Records of other kinds may have no "event" field; the default keeps them from raising an error.
bool isConsent(const Record& r) { return r.value("event", "") == "consent"; }

// The portal and the tap work on threads of their own, so their effects are polled for every 10 ms
// in real time. A condition that already holds returns without any wait, and the limit costs time
// just when a test fails.
template <typename Predicate>
bool eventually(Predicate p, double seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!p()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class PortalShortcutTapTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(portal.ok()) << portal.error(); }

  bool start() {
    EventTap::Callbacks callbacks;
    callbacks.onAction = [this](const std::string& action, bool down) {
      // The callback comes on the listener's thread while the test reads the same list, so both
      // sides take the lock.
      std::lock_guard lock(mutex);
      actions.push_back(action + (down ? ":down" : ":up"));
    };
    return tap.start(std::move(callbacks), true);
  }
  // Returns a copy made under the lock; a reference would be read while the listener may still be
  // appending.
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return actions;
  }
  size_t binds() const { return portal.calls("BindShortcuts").size(); }
  // The shortcuts of the last BindShortcuts: id -> preferred trigger ("" for none).
  std::map<std::string, std::string> lastBound() const {
    // Each entry of the request is a pair of id and options. There must have been at least one
    // BindShortcuts, so wait with bound() before calling this.
    std::map<std::string, std::string> out;
    const auto calls = portal.calls("BindShortcuts");
    for (const auto& s : calls.back()["args"][1])
      out[s[0]] = s[1].value("preferred_trigger", "");
    return out;
  }
  // Whether `count` BindShortcuts were made and answered (beside the sessions' answers).
  bool bound(size_t count) {
    auto isResponse = [](const Record& r) { return r.value("event", "") == "response"; };
    // Making a session is answered with a "response" too, so those are added to the count: with
    // one session, bound(1) waits for two responses. Waiting for the answers and not just the
    // calls ensures that the portal has finished with the request.
    return eventually([&] { return binds() >= count && portal.count(isResponse) >= count + sessionsMade; });
  }

  // Built in this order because each needs the one before: the portal lives in the directory and
  // the tap connects to the portal's bus.
  TempDir dir;
  StandInPortal portal{{.directory = dir.path()}};
  PortalShortcutTap tap{{.busAddress = portal.busAddress()}};
  std::mutex mutex;
  std::vector<std::string> actions;
  // A test that starts a second session has to raise this, or bound() would take that session's
  // answer for the answer to a binding.
  size_t sessionsMade = 1;
  // Three shapes on purpose: modifiers with a key, Fn alone, which cannot be written as a trigger,
  // and a custom name with a space in it.
  const std::vector<ActionShortcut> shortcuts{{"pushToTalk", {"ctrl", "opt"}, "space", std::nullopt},
                                              {"handsFree", {"fn"}, "", std::nullopt},
                                              {"my notes", {"cmd", "shift"}, "f5", std::nullopt}};
};

TEST_F(PortalShortcutTapTest, BindsEachActionAndReportsItsPressAndRelease) {
  EXPECT_TRUE(tap.offered(std::chrono::seconds(5)));
  // Given before the start, so the first BindShortcuts already carries them.
  tap.setActionShortcuts(shortcuts);
  ASSERT_TRUE(start());
  EXPECT_TRUE(tap.isRunning());
  EXPECT_FALSE(tap.canWithhold());
  ASSERT_TRUE(bound(1));
  // "opt" becomes ALT and "cmd" becomes LOGO, and the modifiers come in a fixed order whatever
  // order the binding has. The shortcut without a trigger is still bound, so the user can give it
  // keys in the desktop's settings.
  EXPECT_EQ(lastBound(), (std::map<std::string, std::string>{
                             {"pushToTalk", "CTRL+ALT+space"}, {"handsFree", ""}, {"my notes", "SHIFT+LOGO+F5"}}));
  EXPECT_EQ(portal.calls("BindShortcuts").at(0)["args"][1][0][1]["description"], "Dictate while held");
  EXPECT_EQ(portal.count(isConsent), 1u);

  ASSERT_TRUE(portal.userDoes("Activate", g_variant_new("(s)", "pushToTalk")));
  ASSERT_TRUE(portal.userDoes("Deactivate", g_variant_new("(s)", "pushToTalk")));
  ASSERT_TRUE(portal.userDoes("Activate", g_variant_new("(s)", "my notes")));
  // The signals cross the bus before they arrive, so the count is awaited first and the order
  // checked afterwards.
  ASSERT_TRUE(eventually([&] { return seen().size() == 3; })) << seen().size();
  EXPECT_EQ(seen(), (std::vector<std::string>{"pushToTalk:down", "pushToTalk:up", "my notes:down"}));
  // The desktop telling which keys it assigned changes nothing.
  ASSERT_TRUE(portal.userDoes("ChangeTrigger", g_variant_new("(ss)", "handsFree", "Super+H")));
  EXPECT_TRUE(tap.isRunning());
}

TEST_F(PortalShortcutTapTest, ChangedBindingsAreBoundAgainAndOnlyNewShortcutsAreApproved) {
  tap.setActionShortcuts(shortcuts);
  ASSERT_TRUE(start());
  ASSERT_TRUE(bound(1));
  auto changed = shortcuts;
  // A new key for a known action is sent to the portal again, but the user has approved the action
  // already, so the number of approvals stays at 1.
  changed[0].key = "f8";
  tap.setActionShortcuts(changed);
  ASSERT_TRUE(bound(2));
  EXPECT_EQ(lastBound()["pushToTalk"], "CTRL+ALT+F8");
  EXPECT_EQ(portal.count(isConsent), 1u);
  // A new action does need approval, and the checks below make sure that this second question
  // names "scratchpad" alone and not the three approved before.
  changed.push_back({"scratchpad", {"ctrl"}, "quote", std::nullopt});
  tap.setActionShortcuts(changed);
  ASSERT_TRUE(bound(3));
  EXPECT_EQ(lastBound()["scratchpad"], "CTRL+apostrophe");
  ASSERT_EQ(portal.count(isConsent), 2u);
  EXPECT_EQ(portal.count([](const Record& r) {
              return isConsent(r) && r["details"]["shortcuts"] == Record::array({"scratchpad"});
            }),
            1u);
}

TEST_F(PortalShortcutTapTest, ASessionTheDesktopEndsStopsTheListenerUntilItStartsAgain) {
  tap.setActionShortcuts(shortcuts);
  ASSERT_TRUE(start());
  ASSERT_TRUE(bound(1));
  ASSERT_TRUE(portal.closeSessions());
  ASSERT_TRUE(eventually([&] { return !tap.isRunning(); }));
  // Sent while there is no session. It must get lost, which the last check proves: the list holds
  // one press, the one made after the restart.
  ASSERT_TRUE(portal.userDoes("Activate", g_variant_new("(s)", "pushToTalk")));
  ASSERT_TRUE(start());
  // The second session brings a response of its own, so bound(2) now waits for four: two sessions
  // and two bindings.
  sessionsMade = 2;
  ASSERT_TRUE(bound(2));
  EXPECT_EQ(portal.count(isConsent), 1u);  // approved before
  ASSERT_TRUE(portal.userDoes("Activate", g_variant_new("(s)", "pushToTalk")));
  ASSERT_TRUE(eventually([&] { return !seen().empty(); }));
  EXPECT_EQ(seen(), std::vector<std::string>{"pushToTalk:down"});
}

TEST_F(PortalShortcutTapTest, ARefusalIsNotAskedAgain) {
  ASSERT_TRUE(portal.setConsent("GlobalShortcuts", false));
  tap.setActionShortcuts(shortcuts);
  // The start itself succeeds, because the refusal is the answer to the binding and comes later;
  // the listener then stops by itself.
  ASSERT_TRUE(start());
  ASSERT_TRUE(eventually([&] { return !tap.isRunning(); }));
  // The tap remembers the refusal and fails at once. The counts below stay at 1, so neither the
  // desktop nor the user is asked a second time.
  EXPECT_FALSE(start());
  EXPECT_EQ(binds(), 1u);
  EXPECT_EQ(portal.count(isConsent), 1u);
}

TEST(PortalShortcutIdentity, EveryStartUsesTheSameSessionToken) {
  TempDir dir;
  StandInPortal portal({.directory = dir.path()});
  ASSERT_TRUE(portal.ok()) << portal.error();
  // Each pass builds and destroys its own tap, as two runs of the program would, so the equal
  // tokens cannot come from state kept in one object.
  for (int run = 0; run < 2; ++run) {
    PortalShortcutTap tap({.busAddress = portal.busAddress()});
    ASSERT_TRUE(tap.start({}, true));
  }
  const auto sessions = portal.calls("CreateSession");
  ASSERT_EQ(sessions.size(), 2u);
  for (const auto& call : sessions) EXPECT_EQ(call["args"][0]["session_handle_token"], "orlin");
}

// KDE Plasma 5.27 takes the shortcuts but binds no keys: the user assigns them in the settings.
TEST(PortalShortcutsWithoutKeys, SaysWhereToAssignThemAndHearsTheKeysAssignedLater) {
  TempDir dir;
  StandInPortal portal({.directory = dir.path(), .quirks = {"shortcuts-bind-nothing"}});
  ASSERT_TRUE(portal.ok()) << portal.error();
  PortalShortcutTap tap({.busAddress = portal.busAddress()});
  std::mutex mutex;
  std::vector<std::string> heard;
  EventTap::Callbacks callbacks;
  // The hint and the key presses go into one list, so the checks below also catch a hint that is
  // given twice.
  callbacks.onUnassigned = [&](const std::string& where) {
    std::lock_guard lock(mutex);
    heard.push_back("assign in " + where);
  };
  callbacks.onAction = [&](const std::string& action, bool down) {
    std::lock_guard lock(mutex);
    heard.push_back(action + (down ? ":down" : ":up"));
  };
  auto seen = [&] {
    std::lock_guard lock(mutex);
    return heard;
  };
  tap.setActionShortcuts({{"pushToTalk", {"ctrl", "opt"}, "space", std::nullopt}});
  ASSERT_TRUE(tap.start(callbacks, true));
  ASSERT_TRUE(eventually([&] { return tap.withoutKeys(); }));
  EXPECT_TRUE(tap.isRunning());  // the session stays for the keys assigned later
  ASSERT_TRUE(eventually([&] { return !seen().empty(); }));
  EXPECT_EQ(seen(), std::vector<std::string>{"assign in " + PortalShortcutTap::assignmentPlace()});
  // Such a desktop opens its settings at every BindShortcuts, and its keys are its own: the same
  // actions with other keys (new settings) are not bound again, a new action is, and that does
  // not say where to assign them again.
  const auto binds = [&] { return portal.calls("BindShortcuts").size(); };
  // Three calls in a row: the same shortcuts, another key for the same action, and a new action.
  // Just the last one may reach the portal, which makes two bindings with the one from the start.
  tap.setActionShortcuts({{"pushToTalk", {"ctrl", "opt"}, "space", std::nullopt}});
  tap.setActionShortcuts({{"pushToTalk", {"ctrl", "opt"}, "f8", std::nullopt}});
  tap.setActionShortcuts({{"pushToTalk", {"ctrl", "opt"}, "f8", std::nullopt}, {"handsFree", {"cmd"}, "h", std::nullopt}});
  // Three responses are expected: one for the session and one for each of the two bindings.
  ASSERT_TRUE(eventually([&] { return portal.count([](const Record& r) { return r.value("event", "") == "response"; }) >= 3; }));
  EXPECT_EQ(binds(), 2u);

  // Once the desktop reports a key for an action, the tap no longer counts as being without keys.
  ASSERT_TRUE(portal.userDoes("ChangeTrigger", g_variant_new("(ss)", "pushToTalk", "Meta+D")));
  ASSERT_TRUE(eventually([&] { return !tap.withoutKeys(); }));
  ASSERT_TRUE(portal.userDoes("Activate", g_variant_new("(s)", "pushToTalk")));
  // The two entries are the first hint and this press; a second hint from binding the new action
  // would make it three.
  ASSERT_TRUE(eventually([&] { return seen().size() == 2; }));
  EXPECT_EQ(seen().back(), "pushToTalk:down");
}

TEST(PortalShortcutTrigger, NamesTheKeysTheWayThePortalDoes) {
  // Letters stay lower-case, function keys get a capital F, and some keys have another name there:
  // "delete" is BackSpace and "backtick" is grave. An empty result means that no trigger can be
  // suggested.
  const std::vector<std::pair<ActionShortcut, std::string>> cases = {
      {{"a", {"cmd", "ctrl", "opt", "shift"}, "k", std::nullopt}, "CTRL+ALT+SHIFT+LOGO+k"},
      {{"a", {}, "f12", std::nullopt}, "F12"},
      {{"a", {"ctrl"}, "delete", std::nullopt}, "CTRL+BackSpace"},
      {{"a", {"opt"}, "backtick", std::nullopt}, "ALT+grave"},
      {{"a", {}, "return", std::nullopt}, "Return"},
      {{"a", {"ctrl", "opt"}, "", std::nullopt}, ""},      // modifiers alone
      {{"a", {"fn"}, "space", std::nullopt}, ""},          // Fn has no name there
      {{"a", {"shift"}, "", int64_t{3}}, ""},              // a mouse button
  };
  for (const auto& [shortcut, trigger] : cases) EXPECT_EQ(PortalShortcutTap::preferredTrigger(shortcut), trigger);
}

TEST(PortalShortcutAbsent, NotOfferedWithoutAPortal) {
  TempDir dir;
  // No bus listens at this path, so the connection itself fails. The tap must then report that it
  // is not offered and refuse to start.
  PortalShortcutTap tap({.busAddress = "unix:path=" + dir.path() + "/no-bus"});
  EXPECT_FALSE(tap.offered(std::chrono::seconds(2)));
  EXPECT_FALSE(tap.start({}, true));
  EXPECT_FALSE(tap.isRunning());
}

}  // namespace
}  // namespace orlin::platform
