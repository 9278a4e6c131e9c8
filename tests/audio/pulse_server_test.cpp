// The private PulseAudio server used by the audio tests: its devices and its helpers.
#include "tests/support/pulse_server.h"

#include <csignal>
#include <gtest/gtest.h>

namespace orlin::testing {
namespace {

// Checks the private server that the other audio tests build on: its default devices, the helpers
// that change them, and that the server process is gone once the object is destroyed.
TEST(PulseServerTest, StartsWithTheVirtualMicrophoneAsDefault) {
  PulseServer pulse;
  ASSERT_TRUE(pulse.ok()) << pulse.error();
  const std::string info = pulse.pactl({"info"});
  EXPECT_NE(info.find("Default Source: usbmic"), std::string::npos) << info;
  EXPECT_NE(info.find("Default Sink: speakers"), std::string::npos) << info;
  EXPECT_TRUE(pulse.waitForMicrophone());
}

TEST(PulseServerTest, UnloadsTheMicrophoneAndMutesTheSpeakers) {
  PulseServer pulse;
  ASSERT_TRUE(pulse.ok()) << pulse.error();
  EXPECT_FALSE(pulse.speakersMuted());
  EXPECT_TRUE(pulse.setSpeakersMuted(true));
  EXPECT_TRUE(pulse.speakersMuted());
  EXPECT_TRUE(pulse.unloadMicrophone());
  EXPECT_EQ(pulse.pactl({"list", "short", "sources"}).find("usbmic"), std::string::npos);
}

TEST(PulseServerTest, StopsTheServerByPid) {
  int pid = 0;
  {
    PulseServer pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.error();
    pid = pulse.pid();
    // A pid of 0 would make kill() address this process's own group.
    ASSERT_GT(pid, 0);
  }
  // Signal 0 sends nothing and only asks whether the process exists; an ended child that nobody
  // has waited for would still count as existing.
  EXPECT_NE(kill(pid, 0), 0);
}

}  // namespace
}  // namespace orlin::testing
