/*
 * Tests the normaliser against a table of reference cases, then with short sentence pairs whose
 * edit counts were worked out by hand, an unreadable spelling table, and malformed or extreme
 * input. The reference cases and the American spellings expected here come from the Whisper
 * reference data, so that folder must be present.
 */
#include "tests/whisper/english_normalizer.h"
#include "tests/whisper/reference_data.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>

namespace orlin::testing {
namespace {

// Every string of the table written from the reference normaliser comes out the same.
TEST(EnglishNormalizer, MatchesTheReferenceOnItsCases) {
  std::ifstream in(whisperReferenceDir() + "/normalizer_cases.json");
  // Without exceptions, a missing or malformed file parses to a value that has no "cases", and the
  // assertion below ends the test.
  const nlohmann::json table = nlohmann::json::parse(in, nullptr, false);
  ASSERT_TRUE(table.contains("cases"));
  size_t failed = 0;
  for (const auto& c : table.at("cases")) {
    const std::string input = c.at("input").get<std::string>();
    const std::string expected = c.at("expected").get<std::string>();
    const std::string actual = normalizeEnglish(input);
    // Mismatches are printed and counted, so one run shows them all. Dumping as JSON makes stray
    // spaces and control characters visible.
    if (actual != expected) {
      ++failed;
      std::cout << "input:    " << nlohmann::json(input).dump() << "\nexpected: " << nlohmann::json(expected).dump()
                << "\nactual:   " << nlohmann::json(actual).dump() << "\n";
    }
  }
  std::cout << table.at("cases").size() - failed << " of " << table.at("cases").size() << " cases match\n";
  EXPECT_EQ(failed, 0u);
}

TEST(EnglishNormalizer, WordErrorsCountEditsOfNormalisedWords) {
  struct Case {
    const char* reference;
    const char* hypothesis;
    size_t edits;
    size_t words;
  };
  // Counts apply after normalisation. In the fourth row "nine thirty" reads as 930, so the edits
  // are "me" to "him" and 9 to 930. In the last row "um" and the comma vanish, leaving one word to
  // delete.
  const Case cases[] = {
      {"Mr. Smith won't pay twenty dollars.", "mister smith will not pay $20", 0, 6},
      {"The colour is grey.", "the color is gray", 0, 4},
      {"he was not an ill disposed young man", "He was not an ill-disposed young man.", 0, 8},
      {"call me at nine", "call him at nine thirty", 2, 4},
      {"", "", 0, 0},
      {"", "you", 1, 0},
      {"um, hello", "", 1, 1},
  };
  WordErrors total;
  for (const auto& c : cases) {
    const WordErrors e = englishWordErrors(c.reference, c.hypothesis);
    EXPECT_EQ(e.edits, c.edits) << c.reference << " | " << c.hypothesis;
    EXPECT_EQ(e.words, c.words) << c.reference << " | " << c.hypothesis;
    total += e;
  }
  // The rate is pooled over the set: 2 + 1 + 1 edits over 6 + 4 + 8 + 4 + 1 words, not the mean of
  // the single rates.
  EXPECT_DOUBLE_EQ(total.rate(), 4.0 / 23.0);
  EXPECT_DOUBLE_EQ(englishWordErrors("", "you").rate(), 1.0);
}

TEST(EnglishNormalizer, ASpellingTableThatCannotBeReadMapsNothing) {
  EXPECT_EQ(normalizeEnglish("The colour.", "/nonexistent/normalizer.json"), "the colour");
  // The failed path has its own cached table, so the default one still applies.
  EXPECT_EQ(normalizeEnglish("The colour."), "the color");
}

TEST(EnglishNormalizer, OddInputNeitherThrowsNorLoops) {
  // Covers broken UTF-8, more digits than are read into a number, very large multipliers and stray
  // symbols. The results are not compared.
  const std::string inputs[] = {"",
                                "\xff\xfe broken utf-8 \xc3",
                                std::string(5000, '9') + " point " + std::string(100, '1'),
                                "decillion decillion decillion decillion",
                                "nine hundred ninety nine decillion nine hundred decillion",
                                "point point and and double triple $ $5. . .5 5.$",
                                "(((unclosed [brackets <and> ) ] >"};
  for (const auto& input : inputs) EXPECT_NO_THROW(normalizeEnglish(input)) << input;
}

}  // namespace
}  // namespace orlin::testing
