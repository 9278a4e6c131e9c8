/*
 * Checks the readers that pull typed values out of a JSON message and the encoder that turns a
 * value into text for one line. A single table runs the readers over the same sample message, so
 * each row shows how one value looks to all of them. A value of the wrong type, a missing key or a
 * message that is not an object gives no value, an empty collection or the caller's default. The
 * encoding tests go the other way: which values may be sent and what the text must look like.
 */
#include "host/message.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orlin;

namespace {

const Json kMessage = Json::parse(R"({
  "s": "text", "five": 5, "yes": true, "no": false, "one": 1, "zero": 0, "two": 2,
  "half": 0.5, "nul": null, "obj": {"k": "v"},
  "mixed": ["a", 3, "b", null], "strText": "x", "arr": [1, 2]
})");

// One key and what each reader must return for it; an empty optional means no value. The boolean
// is read with both defaults because only the pair tells a real answer from a fallback: 1 gives
// true twice, while 2 gives false and then true, so it does not count as a boolean.
struct AccessorCase {
  const char* key;
  std::optional<std::string> str;
  std::optional<double> num;
  bool boolWithFalse;
  bool boolWithTrue;
  std::vector<std::string> strs;
  bool dictEmpty;
};

TEST(MessageAccessors, FollowTheProtocolTypingRules) {
  const std::vector<AccessorCase> cases = {
      // key       str             num     bool(false) bool(true) strs           dict empty
      {"s",       "text",         {},     false,      true,      {},            true},
      {"five",    {},             5.0,    false,      true,      {},            true},
      {"yes",     {},             1.0,    true,       true,      {},            true},
      {"no",      {},             0.0,    false,      false,     {},            true},
      {"one",     {},             1.0,    true,       true,      {},            true},
      {"zero",    {},             0.0,    false,      false,     {},            true},
      {"two",     {},             2.0,    false,      true,      {},            true},
      {"half",    {},             0.5,    false,      true,      {},            true},
      {"nul",     {},             {},     false,      true,      {},            true},
      {"obj",     {},             {},     false,      true,      {},            false},
      {"mixed",   {},             {},     false,      true,      {"a", "b"},    true},
      {"arr",     {},             {},     false,      true,      {},            true},
      {"missing", {},             {},     false,      true,      {},            true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(msg::str(kMessage, c.key), c.str);
    EXPECT_EQ(msg::num(kMessage, c.key), c.num);
    EXPECT_EQ(msg::boolean(kMessage, c.key, false), c.boolWithFalse);
    EXPECT_EQ(msg::boolean(kMessage, c.key, true), c.boolWithTrue);
    EXPECT_EQ(msg::strs(kMessage, c.key), c.strs);
    EXPECT_EQ(msg::dict(kMessage, c.key).empty(), c.dictEmpty);
    // Even a missing key must give an object and not null, so a caller can look inside the result
    // without testing it first.
    EXPECT_TRUE(msg::dict(kMessage, c.key).is_object());
  }
}

TEST(MessageAccessors, ReadNothingFromANonObject) {
  const Json array = Json::array({1, 2});
  EXPECT_FALSE(msg::str(array, "a"));
  EXPECT_FALSE(msg::num(array, "a"));
  EXPECT_TRUE(msg::boolean(array, "a", true));
  EXPECT_TRUE(msg::strs(array, "a").empty());
}

TEST(MessageEncoding, RejectsNonFiniteNumbersAnywhere) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(msg::isEncodable(Json{{"a", 1.5}, {"b", {1, "x", nullptr}}}));
  EXPECT_FALSE(msg::isEncodable(Json{{"a", inf}}));
  // The NaN sits in an array two objects down, so a check of the top level alone would miss it.
  EXPECT_FALSE(msg::isEncodable(Json{{"a", {{"b", Json::array({std::nan("")})}}}}));
}

TEST(MessageEncoding, IsCompactWithSlashesUnescapedAndValidUtf8) {
  const Json value = {{"path", "/tmp/a b"}, {"bad", std::string("ok\xff\xfe")}};
  const std::string text = msg::encode(value);
  // The path has a space of its own, so the search for a separating space starts three characters
  // on, just behind it.
  EXPECT_EQ(text.find(' ', text.find("a b") + 3), std::string::npos);
  EXPECT_NE(text.find("\"/tmp/a b\""), std::string::npos);
  // Invalid bytes are replaced, so the line parses again.
  EXPECT_FALSE(Json::parse(text, nullptr, false).is_discarded());
}

}  // namespace
