#include "app/line_reader.h"

#include <gtest/gtest.h>

using namespace orlin;

namespace {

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
  EXPECT_EQ(leftover, 7u);
}

}  // namespace
