// Output ducking over the default sink's mute, and sound cues over a fake player.
#include "audio/cues.h"
#include "audio/devices.h"
#include "audio/output_ducker.h"
#include "tests/support/fake_audio.h"

#include <gtest/gtest.h>

namespace orlin {
namespace {

// Puts the fake devices behind the shared Devices class for each test and takes them out again
// before they are destroyed.
struct DuckerTest : ::testing::Test {
  testing::FakeAudioDevices devices;
  OutputDucker ducker;
  void SetUp() override { Devices::setPlatform(&devices); }
  void TearDown() override { Devices::setPlatform(nullptr); }
};

TEST_F(DuckerTest, MutesAndRestores) {
  ducker.begin();
  EXPECT_EQ(devices.sinkMuted, std::optional<bool>(true));
  EXPECT_TRUE(ducker.ducking());
  ducker.end();
  EXPECT_EQ(devices.sinkMuted, std::optional<bool>(false));
}

TEST_F(DuckerTest, LeavesTheUsersMuteAlone) {
  devices.sinkMuted = true;
  // The sink is already muted, so the ducker must not claim the mute as its own; otherwise end
  // would undo what the user set.
  ducker.begin();
  EXPECT_FALSE(ducker.ducking());
  ducker.end();
  EXPECT_EQ(devices.sinkMuted, std::optional<bool>(true));
}

TEST_F(DuckerTest, OutputWithoutMuteControl) {
  devices.sinkMuted.reset();
  ducker.begin();
  EXPECT_FALSE(ducker.ducking());
  // Counted after begin, so that the check covers end alone: with nothing muted there is nothing
  // to restore, and no call may be made.
  const int calls = devices.setMuteCalls;
  ducker.end();
  EXPECT_EQ(devices.setMuteCalls, calls);
}

TEST_F(DuckerTest, BeginTwiceThenEndUnmutes) {
  ducker.begin();
  // The second begin finds the sink muted by the first. It must not take that for the user's mute,
  // or end would leave the output silent.
  ducker.begin();
  ducker.end();
  EXPECT_EQ(devices.sinkMuted, std::optional<bool>(false));
  const int calls = devices.setMuteCalls;
  ducker.end();  // without begin: nothing
  EXPECT_EQ(devices.setMuteCalls, calls);
}

TEST(CuesTest, LoadsWhatPlaysAndPlaysAtTheLatestVolume) {
  testing::FakeSoundPlayer player;
  player.playable = {"/s/start.wav", "/s/lock.wav"};
  Cues cues(&player);
  cues.load({{"start", "/s/start.wav"}, {"stop", "/s/missing.wav"}, {"lock", "/s/lock.wav"}});
  EXPECT_TRUE(cues.has("start"));
  EXPECT_FALSE(cues.has("stop"));
  // Neither a cue whose file did not load nor a name that was never given may reach the player.
  cues.play("stop");
  cues.play("unknown");
  EXPECT_TRUE(player.played.empty());

  cues.enabled = false;
  cues.play("start");
  EXPECT_TRUE(player.played.empty());
  cues.enabled = true;
  // Set after loading, so the volume has to be read at the time of playing.
  cues.volume = 0.3f;
  cues.play("start");
  cues.play("start");  // restarts: stopped, then played from the start
  ASSERT_EQ(player.played.size(), 2u);
  EXPECT_EQ(player.played[1], std::make_pair(std::string("/s/start.wav"), 0.3f));
  EXPECT_GE(player.stops, 2);

  // Loading replaces the whole set, so a cue left out of the new list is gone.
  cues.load({{"start", "/s/start.wav"}});
  EXPECT_FALSE(cues.has("lock"));
}

TEST(CuesTest, NoPlayerLoadsNothing) {
  Cues cues(nullptr);
  cues.load({{"start", "/s/start.wav"}});
  EXPECT_FALSE(cues.has("start"));
  // Without a player this must simply return.
  cues.play("start");
}

}  // namespace
}  // namespace orlin
