// Listing input devices, naming transports, choosing the device to record from, output mute.
#include "audio/devices.h"
#include "tests/support/fake_audio.h"

#include <gtest/gtest.h>

namespace orlin {
namespace {

using platform::AudioSourceFacts;

// Checks how the facts about a source become one transport name, and which fact wins when several
// of them apply.
TEST(DevicesTest, NamesTransportsFromBusFormFactorAndMonitor) {
  struct Case {
    AudioSourceFacts facts;
    const char* transport;
  };
  // Being a monitor outranks the bus, so a USB monitor is virtual. The flag at the end of the last
  // two rows is weaker: it gives virtual only when no bus is named, and with usb the bus wins. A
  // form factor of internal is enough for built-in without any bus.
  const Case cases[] = {
      {{1, "a", "", "usb", "", false, 1}, "usb"},
      {{1, "a", "", "bluetooth", "headset", false, 1}, "bluetooth"},
      {{1, "a", "", "pci", "", false, 2}, "built-in"},
      {{1, "a", "", "", "internal", false, 2}, "built-in"},
      {{1, "a", "", "usb", "", true, 2}, "virtual"},
      {{1, "a", "", "", "", true, 2}, "virtual"},
      {{1, "a", "", "firewire", "", false, 2}, "other"},
      {{1, "a", "", "", "", false, 2}, "other"},
      {{1, "a", "", "", "", false, 1, true}, "virtual"},
      {{1, "a", "", "usb", "", false, 1, true}, "usb"},  // a source that says what it stands for
  };
  for (const auto& c : cases) EXPECT_EQ(Devices::transportName(c.facts), c.transport) << c.facts.bus;
}

TEST(DevicesTest, ListsMicrophonesWithChannelsAndMarksTheDefault) {
  // The last number is the channel count. The first source has none and the third is a monitor, so
  // two of the four remain, in their original order.
  std::vector<AudioSourceFacts> sources = {{3, "out-only", "Nothing", "pci", "", false, 0},
                                           {4, "usb", "USB", "usb", "", false, 1},
                                           {5, "mon", "Monitor of Speakers", "", "", true, 2},
                                           {6, "remap", "Remapped", "", "", false, 1}};
  // The second argument is the index of the default source, here 6, which marks the remapped one.
  auto list = Devices::inputsFrom(sources, 6);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].uid, "usb");
  EXPECT_FALSE(list[0].isDefault);
  EXPECT_EQ(list[1].uid, "remap");
  EXPECT_TRUE(list[1].isDefault);
  EXPECT_TRUE(Devices::inputsFrom({{3, "o", "", "", "", false, 0}}, 3).empty());
}

// A machine with speakers and no microphone: the monitor of the output is not offered, and
// no preference picks it (the default source then is that monitor).
TEST(DevicesTest, OnlyAnOutputMonitorMeansNoInputs) {
  const std::vector<AudioSourceFacts> sources = {{5, "speakers.monitor", "Monitor of Speakers", "", "", true, 2}};
  // The default index names the monitor itself, and being the default must not bring it back into
  // the list.
  const auto list = Devices::inputsFrom(sources, 5);
  EXPECT_TRUE(list.empty());
  for (const char* preference : {"auto", "default", "speakers.monitor"})
    EXPECT_FALSE(Devices::resolveFrom(list, {"speakers.monitor"}, std::string(preference))) << preference;
}

// Every device gets index 1, so the tests below tell devices apart by uid alone.
InputDevice dev(const std::string& uid, const std::string& transport, bool isDefault = false) {
  return InputDevice{1, uid, uid + " name", transport, isDefault};
}

// Automatic choice tries the ranking, then a built-in microphone, then the default and last the
// first in the list. The word default skips all that and may find nothing. Any other text is taken
// as a uid.
TEST(DevicesTest, ResolvesPreferences) {
  const std::vector<InputDevice> withBuiltIn = {dev("usb1", "usb", true), dev("Y", "usb"), dev("int", "built-in")};
  const std::vector<InputDevice> noBuiltIn = {dev("usb1", "usb"), dev("usb2", "usb", true)};
  const std::vector<InputDevice> noDefault = {dev("usb1", "usb"), dev("usb2", "usb")};
  const std::vector<InputDevice> unnamed = {dev("usb1", "usb"), dev("", "other")};
  struct Case {
    const char* what;
    std::vector<InputDevice> devices;
    std::vector<std::string> ranking;
    std::optional<std::string> preference;
    std::optional<std::string> expected;
  };
  // In the first row X is ranked higher but not present, so Y is taken. When the uid gone is
  // missing, the choice falls to the built-in int even though the ranked Y is there: the ranking
  // serves only the automatic choice.
  const Case cases[] = {
      {"ranking picks Y", withBuiltIn, {"X", "Y"}, "auto", "Y"},
      {"absent means auto", withBuiltIn, {"X", "Y"}, std::nullopt, "Y"},
      {"no ranked device: built-in beats default", withBuiltIn, {"X"}, "auto", "int"},
      {"no built-in: default", noBuiltIn, {}, "auto", "usb2"},
      {"no default: first", noDefault, {}, "auto", "usb1"},
      {"default", withBuiltIn, {}, "default", "usb1"},
      {"default without one", noDefault, {}, "default", std::nullopt},
      {"explicit present", withBuiltIn, {"Y"}, "usb1", "usb1"},
      {"explicit absent ignores ranking", withBuiltIn, {"Y"}, "gone", "int"},
      {"explicit empty uid", unnamed, {}, "", ""},
      {"empty list", {}, {"Y"}, "auto", std::nullopt},
      {"empty list explicit", {}, {}, "x", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = Devices::resolveFrom(c.devices, c.ranking, c.preference);
    // This must stop the test on a mismatch, because the check below reads the expected uid
    // whenever a device was found.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
    if (got) {
      EXPECT_EQ(got->uid, *c.expected) << c.what;
    }
  }
}

TEST(DevicesTest, AsksThePlatformAfreshAndHandlesMute) {
  auto fake = testing::FakeAudioDevices::twoMicrophones();
  // The platform is state shared by the whole class, and this pointer leads to a local object. It
  // is set back to null below so that later tests do not reach a dead fake.
  Devices::setPlatform(&fake);
  EXPECT_EQ(Devices::inputs().size(), 2u);
  EXPECT_EQ(Devices::defaultInput(), 1u);
  Devices::setRanking({"mic-usb"});
  EXPECT_EQ(Devices::resolve("auto")->uid, "mic-usb");
  Devices::setRanking({});
  EXPECT_EQ(Devices::resolve("auto")->uid, "mic-internal");
  // The next listing must show the removal at once, which it could not do from a list kept since
  // the first call.
  fake.removeSource("mic-internal");
  EXPECT_EQ(Devices::inputs().size(), 1u);

  EXPECT_FALSE(Devices::isMuted());
  EXPECT_TRUE(Devices::setMute(true));
  EXPECT_TRUE(Devices::isMuted());
  // An empty value stands for an output without a mute control. It reads as not muted, and setting
  // the mute reports failure.
  fake.sinkMuted.reset();  // no mute control
  EXPECT_FALSE(Devices::isMuted());
  EXPECT_FALSE(Devices::setMute(true));
  Devices::setPlatform(nullptr);
  // With no platform set, these calls still work and find nothing.
  EXPECT_TRUE(Devices::inputs().empty());
  EXPECT_FALSE(Devices::resolve(std::nullopt).has_value());
}

}  // namespace
}  // namespace orlin
