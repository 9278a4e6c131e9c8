// What the app tells the user to bind where the shortcuts come through the trigger socket, per
// desktop and shortcut, and the permission notice that no longer blames the keyboard there.
#include "orlin/helper_notices.h"
#include "orlin/trigger_bindings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace orlin::host {
namespace {

// Pins the exact texts a user is given to bind shortcuts by hand: sway config lines, the GNOME
// settings entry, and plain commands elsewhere. The desktop is picked first, then single shortcuts
// are turned into sway lines, and then whole notices are built from one shared set of defaults.
// The sway notice is checked against the line builder's own output, so that builder's cases carry
// the exact wording. The last tests cover resolving the helper's path and the notice about refused
// keyboard access.
const std::string kHelper = "/usr/bin/orlin-helper";

// Keeps empty lines, and the text after the last newline is a line too: "a\nb\n" gives "a", "b"
// and "". The result therefore has at least one element, and lines[0] exists even for an empty
// text.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

TEST(TriggerBindings, TheDesktopComesFromItsNameOrSwaysSocket) {
  struct Case {
    const char* currentDesktop;
    const char* swaySocket;
    BindingDesktop expected;
  };
  // The name may be a colon-separated list, as in "ubuntu:GNOME". Sway's socket is enough when
  // there is no name, but an empty socket path counts as none, as the Hyprland case shows.
  const Case cases[] = {
      {"sway", nullptr, BindingDesktop::sway},
      {"sway:wlroots", nullptr, BindingDesktop::sway},
      {nullptr, "/run/user/1000/sway-ipc.1000.42.sock", BindingDesktop::sway},
      {"GNOME", nullptr, BindingDesktop::gnome},
      {"ubuntu:GNOME", nullptr, BindingDesktop::gnome},
      {"KDE", nullptr, BindingDesktop::other},
      {"Hyprland", "", BindingDesktop::other},
      {nullptr, nullptr, BindingDesktop::other},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bindingDesktop(c.currentDesktop, c.swaySocket), c.expected)
        << (c.currentDesktop ? c.currentDesktop : "(none)") << " " << (c.swaySocket ? c.swaySocket : "(none)");
}

TEST(TriggerBindings, SwayLinesForEachKindOfShortcut) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> expected;
  };
  // The middle part shared by the expected lines; its spaces at both ends join the key combination
  // before it to "press" or "release" after it.
  const std::string t = " exec /usr/bin/orlin-helper trigger pushToTalk ";
  // A shortcut with a key needs two lines, one for press and one for release. Two modifiers alone
  // need four, because either may go down last: ctrl and opt give Mod1+Control_L and Ctrl+Alt_L.
  // One key that sway cannot bind turns the whole shortcut into a single comment line, which sway
  // would skip if it were pasted in.
  const Case cases[] = {
      {{"ctrl", "shift", "space"},
       {"bindsym --no-repeat Ctrl+Shift+space" + t + "press", "bindsym --release Ctrl+Shift+space" + t + "release"}},
      // Written in any order and case, named as sway names them.
      {{"Space", "OPT", "ctrl"},
       {"bindsym --no-repeat Ctrl+Mod1+space" + t + "press", "bindsym --release Ctrl+Mod1+space" + t + "release"}},
      {{"f8"}, {"bindsym --no-repeat F8" + t + "press", "bindsym --release F8" + t + "release"}},
      {{"cmd", "delete"},
       {"bindsym --no-repeat Mod4+BackSpace" + t + "press", "bindsym --release Mod4+BackSpace" + t + "release"}},
      {{"ctrl", "backtick"},
       {"bindsym --no-repeat Ctrl+grave" + t + "press", "bindsym --release Ctrl+grave" + t + "release"}},
      {{"shift", "quote"},
       {"bindsym --no-repeat Shift+apostrophe" + t + "press", "bindsym --release Shift+apostrophe" + t + "release"}},
      // Modifiers alone: whichever goes down last is the key.
      {{"ctrl", "opt"},
       {"bindsym --no-repeat Mod1+Control_L" + t + "press", "bindsym --release Mod1+Control_L" + t + "release",
        "bindsym --no-repeat Ctrl+Alt_L" + t + "press", "bindsym --release Ctrl+Alt_L" + t + "release"}},
      {{"cmd"}, {"bindsym --no-repeat Super_L" + t + "press", "bindsym --release Super_L" + t + "release"}},
      // What sway cannot bind.
      {{"fn"}, {"# push-to-talk: sway cannot bind fn; choose other keys for it in Orlin's config.toml"}},
      {{"ctrl", "mouse4"}, {"# push-to-talk: sway cannot bind mouse4; choose other keys for it in Orlin's config.toml"}},
  };
  for (const auto& c : cases) {
    // Only labels a failure with the names of the shortcut that went wrong.
    std::string shown;
    for (const auto& n : c.names) shown += n + " ";
    EXPECT_EQ(swayBindings(kHelper, {"pushToTalk", "push-to-talk", c.names}), c.expected) << shown;
  }
}

TEST(TriggerBindings, AHelperPathWithSpacesIsQuotedForTheShell) {
  const auto lines = swayBindings("/home/me/My Apps/orlin's/orlin-helper", {"handsFree", "hands-free", {"f9"}});
  ASSERT_EQ(lines.size(), 2u);
  // Inside single quotes the shell takes spaces literally, but an apostrophe has to close the
  // quotes, be escaped and open them again, hence '\''. The plain path in kHelper stays unquoted
  // in the cases above.
  EXPECT_EQ(lines[0], "bindsym --no-repeat F9 exec '/home/me/My Apps/orlin'\\''s/orlin-helper' trigger handsFree press");
}

// Two shortcuts of modifiers alone and one with a key, so each notice below has to deal with both
// kinds. The order matters, since the tests look up lines by position.
const std::vector<TriggeredShortcut> kDefaults = {{"pushToTalk", "push-to-talk", {"ctrl", "opt"}},
                                                 {"handsFree", "hands-free", {"ctrl", "shift", "space"}},
                                                 {"command", "command", {"ctrl", "cmd"}}};

TEST(TriggerBindings, OnSwayTheNoticeIsTheLinesToAdd) {
  const Notice n = triggerBindingsNotice(BindingDesktop::sway, kHelper, kDefaults);
  EXPECT_EQ(n.title, "Add Orlin's shortcuts to sway");
  const auto lines = linesOf(n.body);
  // The first line says where the lines go; everything after it must be ready to paste.
  EXPECT_NE(lines[0].find("~/.config/sway/config"), std::string::npos) << lines[0];
  std::vector<std::string> expected;
  for (const auto& s : kDefaults)
    for (const auto& l : swayBindings(kHelper, s)) expected.push_back(l);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
  // Fixed numbers keep the comparison above from passing on two empty lists: ctrl+opt and ctrl+cmd
  // give 4 lines each, ctrl+shift+space gives 2.
  EXPECT_EQ(expected.size(), 4u + 2u + 4u);
}

// The notice gives GNOME a command for a press alone, so a shortcut that has to be held cannot be
// bound there. It must be named and explained instead, and no push-to-talk command may appear in
// the text.
TEST(TriggerBindings, OnGnomeOnlyHandsFreeIsBoundAndTheHeldShortcutsAreExplained) {
  const Notice n = triggerBindingsNotice(BindingDesktop::gnome, kHelper, kDefaults);
  EXPECT_EQ(n.title, "Add Orlin's shortcut to GNOME");
  const auto lines = linesOf(n.body);
  // Stops the test here if lines are missing, since lines[1] and lines[2] are read next.
  ASSERT_EQ(lines.size(), 3u) << n.body;
  EXPECT_NE(lines[0].find("Settings > Keyboard > Keyboard Shortcuts > Custom Shortcuts"), std::string::npos);
  EXPECT_EQ(lines[1],
            "Name: Orlin hands-free; Command: /usr/bin/orlin-helper trigger handsFree press; Shortcut: Ctrl+Shift+Space");
  EXPECT_NE(lines[2].find("push-to-talk (Ctrl+Alt) and command (Ctrl+Super)"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("never when it is let go"), std::string::npos);
  EXPECT_EQ(n.body.find("trigger pushToTalk"), std::string::npos);

  // A hands-free shortcut of modifiers alone cannot be a GNOME shortcut.
  const Notice modifiers = triggerBindingsNotice(BindingDesktop::gnome, kHelper, {{"handsFree", "hands-free", {"ctrl", "opt"}}});
  EXPECT_NE(modifiers.body.find("Shortcut: keys of your choice with a key besides the modifiers"), std::string::npos)
      << modifiers.body;
}

TEST(TriggerBindings, ElsewhereBothCommandsOfEachShortcut) {
  const Notice n = triggerBindingsNotice(BindingDesktop::other, kHelper, kDefaults);
  const auto lines = linesOf(n.body);
  // One opening line, then one line for each of the three defaults in their order.
  ASSERT_EQ(lines.size(), 4u) << n.body;
  EXPECT_EQ(lines[1],
            "push-to-talk (Ctrl+Alt): /usr/bin/orlin-helper trigger pushToTalk press, then /usr/bin/orlin-helper trigger "
            "pushToTalk release");
  // rfind from position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(lines[3].rfind("command (Ctrl+Super): ", 0), 0u) << lines[3];
}

TEST(TriggerBindings, TheHelpersPathIsResolvedAsItIsStarted) {
  // A bare name is found in PATH, links are resolved.
  const std::string sh = resolvedProgramPath("sh");
  // /bin/sh is often a link, so the expected value is resolved as well. The bare name, the full
  // path and the link's target must all come to the same file, while a program that is not found
  // keeps its name as given.
  EXPECT_EQ(sh, std::filesystem::canonical("/bin/sh").string());
  EXPECT_EQ(resolvedProgramPath("/bin/sh"), sh);
  EXPECT_EQ(resolvedProgramPath("no-such-program-here"), "no-such-program-here");
}

TEST(HelperNotices, TheKeyboardIsBlamedOnlyWhenItIsRefused) {
  // Everything else is granted, so the keyboard's state alone decides the outcome in each case.
  const Json granted = {{"microphone", "granted"}, {"accessibility", true}};
  // A permission that has not been decided yet is no refusal and must not raise the notice.
  for (const char* word : {"granted", "not-determined"}) {
    Json p = granted;
    p["inputMonitoring"] = word;
    EXPECT_FALSE(permissionNotice(p)) << word;
  }
  Json denied = granted;
  denied["inputMonitoring"] = "denied";
  const auto notice = permissionNotice(denied);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->title, "Orlin cannot see your shortcuts");
}

}  // namespace
}  // namespace orlin::host
