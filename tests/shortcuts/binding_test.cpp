// Shortcut bindings: parsing the host's name lists, the key table both ways, the actions.
#include "shortcuts/binding.h"

#include <gtest/gtest.h>

namespace orlin {
namespace {

// One name list and the binding it must parse to; std::nullopt as the expectation means the whole
// list is refused, not that parts of it are skipped.
struct ParseCase {
  std::vector<std::string> parts;
  std::optional<Binding> expected;
};

// The key has no default, so a modifier-only or mouse case has to say std::nullopt for it. The
// button is the number the platform reports, one below the number in the name: "mouse4" is 3.
Binding make(ModifierSet mods, std::optional<uint16_t> key, std::optional<int64_t> button = std::nullopt) {
  return Binding{mods, key, button};
}

TEST(BindingTest, InitFromNameLists) {
  // Two keys in one list are refused ("a", "b"), but of two mouse buttons the later one stays:
  // "mouse4", "mouse5" gives 4. A key and a button may stand together. Button names run from
  // mouse3 (2) to mouse8 (7).
  const std::vector<ParseCase> cases = {
      {{"Cmd", "Shift", "Space"}, make({"cmd", "shift"}, 49)},
      {{"fn"}, make({"fn"}, std::nullopt)},
      {{"ctrl", "ctrl"}, make({"ctrl"}, std::nullopt)},
      {{"cmd", "a", "b"}, std::nullopt},
      {{"cmd", "hyper"}, std::nullopt},
      {{"mouse4"}, make({}, std::nullopt, 3)},
      {{"opt", "mouse4", "mouse5"}, make({"opt"}, std::nullopt, 4)},
      {{"mouse3"}, make({}, std::nullopt, 2)},
      {{"MOUSE3"}, make({}, std::nullopt, 2)},
      {{"mouse8"}, make({}, std::nullopt, 7)},
      {{"mouse1"}, std::nullopt},
      {{"mouse2"}, std::nullopt},
      {{"mouse9"}, std::nullopt},
      {{"mouse"}, std::nullopt},
      {{"mouse+4"}, std::nullopt},
      {{"mouse04"}, make({}, std::nullopt, 3)},
      {{}, std::nullopt},
      {{"F5"}, make({}, 96)},
      {{"f5"}, make({}, 96)},
      {{"Return"}, make({}, 36)},
      {{"ctrl", "k", "mouse4"}, make({"ctrl"}, 40, 3)},
      {{"OPT", "\xE2\x84\xAA"}, make({"opt"}, 40)},  // KELVIN SIGN lower-cases to "k"
      {{"\xC3\x9F"}, std::nullopt},                 // sharp s
      {{""}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.parts));
    EXPECT_EQ(Binding::init(c.parts), c.expected);
  }
}

TEST(BindingTest, ModifierOnly) {
  EXPECT_TRUE(Binding::init({"fn"})->isModifierOnly());
  EXPECT_TRUE(Binding::init({"ctrl", "opt"})->isModifierOnly());
  EXPECT_FALSE(Binding::init({"cmd", "shift", "space"})->isModifierOnly());
  EXPECT_FALSE(Binding::init({"mouse4"})->isModifierOnly());
}

// The modifiers form a set, so their order is lost in parsing. The last check shows that a button
// counts in the comparison even when modifiers and key agree.
TEST(BindingTest, EqualityIgnoresOrder) {
  EXPECT_EQ(Binding::init({"shift", "cmd", "k"}), Binding::init({"cmd", "shift", "k"}));
  EXPECT_NE(Binding::init({"cmd", "k"}), Binding::init({"cmd", "shift", "k"}));
  EXPECT_NE(Binding::init({"cmd", "k"}), Binding::init({"cmd", "k", "mouse4"}));
}

// The table has 63 entries, and key code 63 happens to be the Fn key, which is a modifier and has
// no name here.
TEST(BindingTest, KeyTableBothWays) {
  EXPECT_EQ(Binding::keyCodeCount(), 63u);
  EXPECT_EQ(Binding::keyName(50), "backtick");
  EXPECT_EQ(Binding::keyName(82), std::nullopt);
  EXPECT_EQ(Binding::keyName(63), std::nullopt);
  EXPECT_EQ(Binding::keyName(0xFFFF), std::nullopt);
  EXPECT_EQ(Binding::keyName(0), "a");
  // Every name maps to a distinct code that maps back to it.
  int named = 0;
  // The way back proves the names distinct: if two codes shared a name, keyCode could return just
  // one of them and the other check would fail.
  for (uint16_t code = 0; code < 200; ++code) {
    if (auto name = Binding::keyName(code)) {
      ++named;
      EXPECT_EQ(Binding::keyCode(*name), code);
    }
  }
  EXPECT_EQ(named, 63);
}

TEST(BindingTest, ModifierNamesAndSets) {
  // Two orders are in play: this list has a fixed order of its own, while names() of a set comes
  // out alphabetically.
  EXPECT_EQ(Binding::modifierNames(), (std::vector<std::string>{"ctrl", "opt", "shift", "cmd", "fn"}));
  EXPECT_EQ(ModifierSet({"shift", "cmd", "fn"}).names(), (std::vector<std::string>{"cmd", "fn", "shift"}));
  // The bit 0x800000 leaves no trace in the result; "fn" comes from the second argument alone, as
  // the next check shows.
  EXPECT_EQ(ModifierSet::fromFlags(0x100000 | 0x20000 | 0x800000, false), ModifierSet({"cmd", "shift"}));
  EXPECT_EQ(ModifierSet::fromFlags(0x40000 | 0x80000, true), ModifierSet({"ctrl", "opt", "fn"}));
}

TEST(BindingTest, ActionsByRawValue) {
  EXPECT_EQ(hotkeyActionFromRaw("PushToTalk"), std::nullopt);
  EXPECT_EQ(hotkeyActionFromRaw("pushToTalk"), HotkeyAction::pushToTalk);
  ASSERT_EQ(allHotkeyActions().size(), 9u);
  for (auto a : allHotkeyActions()) EXPECT_EQ(hotkeyActionFromRaw(rawValue(a)), a);
  EXPECT_STREQ(rawValue(HotkeyAction::dismiss), "dismiss");
}

}  // namespace
}  // namespace orlin
