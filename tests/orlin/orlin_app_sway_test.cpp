// The built app's first run on a Wayland desktop without a shortcut portal: a headless sway on
// which the shortcuts can only come through the desktop's key bindings running
// `orlin-helper trigger`. The app says once which lines to add, with the real path of its helper,
// and blames no keyboard; the very lines it gave, loaded into sway, start and end a push-to-talk
// when their keys are held and let go. sway runs its bindings as its own unprivileged user, so
// the app (and its helper) runs as that user.
#include "tests/orlin/orlin_app_process.h"
#include "tests/support/headless_sway.h"
#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <sys/stat.h>

namespace orlin::testing {
namespace {

size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// The log's lines that start with `prefix`, without the app's "[orlin] ".
std::vector<std::string> logLinesStartingWith(const std::string& log, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("[orlin] " + prefix, 0) == 0) lines.push_back(line.substr(8));
  return lines;
}

TEST(OrlinAppOnSway, TheFirstRunSaysOnceWhatToBindAndTheLinesItGivesWork) {
  PulseServer pulse;
  ASSERT_TRUE(pulse.ok()) << pulse.error();
  // The compositor's user reaches the server's socket (anonymous clients are allowed).
  chmod(pulse.directory().c_str(), 0755);
  chmod((pulse.directory() + "/run").c_str(), 0755);
  HeadlessSway sway;
  ASSERT_TRUE(sway.ok()) << sway.error();
  ASSERT_TRUE(pulse.waitForMicrophone());

  std::map<std::string, std::string> env = pulse.env();
  env["XDG_RUNTIME_DIR"] = sway.runtimeDir();  // where sway's bindings look for the trigger socket
  const group* nogroup = getgrnam("nogroup");
  ASSERT_TRUE(nogroup);
  OrlinAppProcess::RunAs runAs{HeadlessSway::compositorUid(), nogroup->gr_gid,
                               [&sway](const std::vector<std::string>& argv, ChildProcess::Options o) {
                                 o.unsetEnv.push_back("DBUS_SESSION_BUS_ADDRESS");  // no notification server
                                 return sway.asCompositorUser(argv, o);
                               }};
  // The default shortcuts: push-to-talk Ctrl+Alt, modifiers alone.
  OrlinAppProcess app(env, "", {}, runAs);
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(app.waitForLog("Add Orlin's shortcuts to sway", 60)) << app.log();
  ASSERT_TRUE(app.waitForLog("settings applied; the shortcuts work", 30)) << app.log();

  const std::string helper = std::filesystem::canonical(ORLIN_HELPER_BINARY).string();
  const auto lines = logLinesStartingWith(app.log(), "bindsym ");
  ASSERT_EQ(lines.size(), 10u) << app.log();  // push-to-talk 4, hands-free 2, command 4
  for (const auto& line : lines) EXPECT_NE(line.find(" exec " + helper + " trigger "), std::string::npos) << line;

  // The lines as they are, into sway.
  for (const auto& line : lines) {
    const std::string answer = sway.swaymsg({line});
    EXPECT_NE(answer.find("\"success\": true"), std::string::npos) << line << "\n" << answer;
  }
  const size_t from = app.logSize();
  // Ctrl held, then Alt pressed, held for a while and let go, through a virtual keyboard.
  ChildProcess keys({"wtype", "-M", "ctrl", "-P", "Alt_L", "-s", "1500", "-p", "Alt_L", "-m", "ctrl"},
                    sway.clientOptions());
  ASSERT_TRUE(app.waitForLog("recording (dictation)", 20, from)) << app.log();
  EXPECT_EQ(keys.wait(20), 0);
  ASSERT_TRUE(app.waitForLog("recording stopped", 20, from)) << app.log();

  // A helper started again says it again; the app does not.
  std::string children;
  const std::string pid = std::to_string(app.process().pid());
  std::getline(std::ifstream("/proc/" + pid + "/task/" + pid + "/children"), children);
  ASSERT_FALSE(children.empty());
  const size_t beforeRestart = app.logSize();
  kill(std::stoi(children), SIGKILL);
  ASSERT_TRUE(app.waitForLog("settings applied; the shortcuts work", 60, beforeRestart)) << app.log();
  const std::string log = app.log();
  EXPECT_EQ(occurrences(log, "Add Orlin's shortcuts to sway"), 1u) << log;
  EXPECT_EQ(log.find("cannot see your shortcuts"), std::string::npos) << log;
}

}  // namespace
}  // namespace orlin::testing
