// Push-to-talk on a real Wayland desktop without the shortcuts portal: a headless sway whose key
// bindings run `orlin-helper trigger` on the press and on the release of a key, a key held through
// the virtual keyboard protocol (wtype), and the helper recording from a private PulseAudio
// microphone. sway's bindings run as its own unprivileged user, so the helper runs as that user.
#include "tests/support/headless_sway.h"
#include "tests/support/helper_process.h"
#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orlin::testing {
namespace {

TEST(TriggerSway, AKeyHeldOnTheCompositorRecordsUntilItIsReleased) {
  PulseServer pulse;
  ASSERT_TRUE(pulse.ok()) << pulse.error();
  // The compositor's user reaches the server's socket (anonymous clients are allowed).
  chmod(pulse.directory().c_str(), 0755);
  chmod((pulse.directory() + "/run").c_str(), 0755);
  // Without --no-repeat sway runs a held key's binding again at the keyboard's repeat rate.
  const std::string trigger = std::string(ORLIN_HELPER_BINARY) + " trigger pushToTalk ";
  HeadlessSway sway({.config = "bindsym --no-repeat F8 exec " + trigger + "press\n" +
                               "bindsym --release F8 exec " + trigger + "release\n"});
  ASSERT_TRUE(sway.ok()) << sway.error();

  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string wav = dir.path() + "/speech.wav";
  ASSERT_TRUE(PulseServer::makeSpeechWav("please record this sentence", wav));
  ASSERT_TRUE(pulse.waitForMicrophone());

  ChildProcess::Options options;
  options.env = pulse.env();
  options.env["XDG_SESSION_TYPE"] = "wayland";
  options.unsetEnv = {"DBUS_SESSION_BUS_ADDRESS"};
  options.pipeStdin = options.pipeStdout = options.pipeStderr = true;
  HelperProcess helper(sway.asCompositorUser({ORLIN_HELPER_BINARY}, options));
  auto ready = helper.waitForEvent("ready", 30);
  ASSERT_TRUE(ready);
  // No keyboard to watch: the desktop's bindings bring the shortcuts, and nothing is refused.
  EXPECT_EQ((*ready)["permissions"]["inputMonitoring"], "granted");
  auto reply = helper.request({{"cmd", "configure"}, {"hotkeys", {{"pushToTalk", {"f8"}}}}, {"engine", "none"}}, "c", 20);
  ASSERT_TRUE(reply);
  ASSERT_EQ((*reply)["hotkeysRunning"], true) << helper.stderrText();
  EXPECT_EQ((*reply)["listenOnly"], true);

  // F8 held for eight seconds through a virtual keyboard.
  ChildProcess keys({"wtype", "-P", "F8", "-s", "8000", "-p", "F8"}, sway.clientOptions());
  auto recording = helper.waitForEvent("recording", 20);
  std::string seen;
  for (const auto& e : helper.skipped()) seen += e.dump() + "\n";
  ASSERT_TRUE(recording) << helper.stderrText() << seen;
  EXPECT_EQ((*recording)["source"], "hotkey");
  EXPECT_EQ((*recording)["device"], PulseServer::kMicrophoneName);
  ASSERT_TRUE(pulse.playIntoMicrophone(wav));
  // Nothing ends the recording before the key goes up.
  EXPECT_FALSE(helper.waitFor([](const Json& e) { return e.value("event", "") == "stopped"; }, 0.2));
  EXPECT_EQ(keys.wait(20), 0);
  auto stopped = helper.waitForEvent("stopped", 20);
  ASSERT_TRUE(stopped) << helper.stderrText();
  EXPECT_EQ((*stopped)["source"], "hotkey");
  auto transcript = helper.waitForEvent("transcript", 30);
  ASSERT_TRUE(transcript);
  EXPECT_GT((*transcript)["speechMs"].get<int>(), 500);

  helper.send({{"cmd", "quit"}});
  EXPECT_EQ(helper.wait(20), 0);
}

}  // namespace
}  // namespace orlin::testing
