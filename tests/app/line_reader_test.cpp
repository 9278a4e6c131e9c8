/*
 * Checks how incoming bytes become commands: LineReader collects chunks, cuts them at line feeds
 * and passes on the lines that hold a JSON object. Other lines are dropped without a callback, and
 * so are lines nested too deeply, which nestsDeeperThan finds from the raw text. An unfinished
 * line stays buffered until its line feed arrives.
 */
#include "host/line_reader.h"

#include "host/json_nesting.h"

#include <gtest/gtest.h>

using namespace orlin;

namespace {

// Runs all chunks through one reader, so a line may span several of them. On request it reports
// how many bytes were left waiting at the end.
std::vector<Json> feedAll(const std::vector<std::string>& chunks, size_t* leftover = nullptr) {
  std::vector<Json> commands;
  LineReader reader([&](Json c) { commands.push_back(std::move(c)); });
  for (const auto& chunk : chunks) reader.feed(chunk);
  if (leftover) *leftover = reader.buffered();
  return commands;
}

TEST(LineReader, CutsLinesAcrossAndWithinReads) {
  auto commands = feedAll({"{\"cmd\":\"a\"}\n{\"cm", "d\":\"b\"}", "\n{\"cmd\":\"c\"}\r\n"});
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0]["cmd"], "a");
  EXPECT_EQ(commands[1]["cmd"], "b");
  EXPECT_EQ(commands[2]["cmd"], "c");  // a carriage return before the line feed is whitespace
}

TEST(LineReader, DropsLinesThatAreNotJsonObjects) {
  // The explicit length in the last entry keeps the NUL, where a plain C string would end. The 10
  // bytes also take in the literal's own terminator, which stays behind the line feed as an
  // unfinished line.
  const std::vector<std::string> junk = {
      "\n", "   \n", "[1,2]\n", "42\n", "\"text\"\n", "{broken\n", "null\n",
      std::string("{\"cmd\":\"\xff\"}\n"),   // malformed UTF-8
      std::string("{\"a\":1}\0\n", 10),      // trailing NUL
  };
  for (const auto& line : junk) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(feedAll({line}).empty());
  }
}

TEST(LineReader, KeepsAnUnfinishedLineUntilItsLineFeed) {
  size_t leftover = 0;
  auto commands = feedAll({"{\"cmd\":\"a\"}\n{\"cmd\":"}, &leftover);
  EXPECT_EQ(commands.size(), 1u);
  // The seven bytes are {"cmd": without a line feed.
  EXPECT_EQ(leftover, 7u);
}

// nested(2) gives [[0]].
std::string nested(size_t depth, const std::string& inner = "0") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(LineReader, DropsLinesNestedDeeperThanTheBoundBeforeParsing) {
  const size_t bound = kMaxJsonNesting;
  struct Case {
    std::string line;
    bool kept;
  };
  // The command object itself is one level.
  const std::vector<Case> cases = {
      {"{\"cmd\":\"x\",\"rid\":" + nested(bound - 1) + "}", true},
      {"{\"cmd\":\"x\",\"rid\":" + nested(bound) + "}", false},
      {"{\"cmd\":\"x\",\"rid\":" + nested(27559) + "}", false},
      {"{\"cmd\":\"configure\",\"hotkeys\":{\"pushToTalk\":" + nested(131000) + "}}", false},
      // Unbalanced and unparsable: still no deeper than what is open at once.
      {"{\"cmd\":\"x\",\"rid\":" + std::string(200000, '[') + "}", false},
      // Brackets inside strings, escaped quotes included, are text.
      {"{\"cmd\":\"x\",\"rid\":\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"}", true},
  };
  for (const auto& c : cases) {
    // Only the start is shown, since some of these lines are hundreds of thousands of characters
    // long.
    SCOPED_TRACE(c.line.substr(0, 60));
    EXPECT_EQ(feedAll({c.line + "\n"}).size(), c.kept ? 1u : 0u);
  }
}

TEST(JsonNesting, CountsOnlyBracketsOutsideStrings) {
  EXPECT_FALSE(nestsDeeperThan("", 0));
  EXPECT_FALSE(nestsDeeperThan("[]", 1));
  EXPECT_TRUE(nestsDeeperThan("[[]]", 1));
  EXPECT_FALSE(nestsDeeperThan("[][][]{}", 1));         // siblings do not add up
  EXPECT_FALSE(nestsDeeperThan("[\"[[\\\"[[\"]", 1));   // ["[[\"[["]
  EXPECT_TRUE(nestsDeeperThan("[\"\\\\\"[]]", 1));        // ["\\"[]]: the quote after \\ ends the string
  // A count that went below zero could wrap to a huge depth or hide later nesting; stopped at
  // zero, the last bracket gives depth 1.
  EXPECT_FALSE(nestsDeeperThan("]]]][", 1));             // stray closers do not go below zero
}

TEST(LineReader, FindsTheEndOfALongLineSplitIntoManyReads) {
  std::vector<Json> commands;
  LineReader reader([&](Json c) { commands.push_back(std::move(c)); });
  const std::string text(1 << 20, 'a');
  const std::string line = "{\"cmd\":\"x\",\"text\":\"" + text + "\"}\n{\"cmd\":\"y\"}\n";
  // The 1048610 bytes take 257 reads, and the first line feed comes in the last of them, so the
  // reader has to carry the line through 256 reads without one.
  for (size_t at = 0; at < line.size(); at += 4096) reader.feed(std::string_view(line).substr(at, 4096));
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0]["text"].get<std::string>().size(), text.size());
  EXPECT_EQ(commands[1]["cmd"], "y");
  EXPECT_EQ(reader.buffered(), 0u);
}

}  // namespace
