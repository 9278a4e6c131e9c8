// A dictation joined to the text before the caret: spaces and capitals.
#include "orlin/text_joining.h"

#include <gtest/gtest.h>

namespace orlin::host {
namespace {

TEST(TextJoining, SpacesAndCapitalsFromTheTextBefore) {
  struct Case {
    std::optional<std::string> before;
    const char* text;
    const char* typed;
  };
  const Case cases[] = {
      {std::nullopt, "next tuesday", "next tuesday"},             // no context: as heard
      {"", "next tuesday", "Next tuesday"},                       // start of the field
      {"   \n", "next tuesday", "Next tuesday"},                  // only white space before
      {"We meet next tuesday", "i really like", " i really like"},  // mid-sentence
      {"We meet next tuesday.", "i really like", " I really like"},
      {"Really?\"", "yes", " Yes"},                               // closing quote after the end
      {"Done! ", "and then", "And then"},                         // white space already there
      {"Hello", ", world", ", world"},                            // punctuation attaches
      {"Hello", "? ", "? "},
      {"(", "aside", "aside"},                                    // an opening bracket takes no space
      {"Line one.\n", "two", "Two"},
      {"Sentence.", "\xC3\xA9t\xC3\xA9", " \xC3\xA9t\xC3\xA9"},  // non-ASCII letters stay as they are
      {"Text", "", ""},
      // Whisper's text: capitals, punctuation and a leading space, never doubled or lowered.
      {"Hello.", " Next sentence.", " Next sentence."},
      {"Hello. ", " Next sentence.", "Next sentence."},
      {"", " Hello.", "Hello."},
      {std::nullopt, " Hello.", "Hello."},
      {"Hello", " World.", " World."},
      {"We met on", " Tuesday, I think.", " Tuesday, I think."},
      {"Hello,", ", world", " world"},
      {"Hello", " , world", ", world"},
      {"Really?", "? Yes.", " Yes."},
      {"Hello.", "  \nNext", "\nNext"},
      {"Hello.", "   ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before.value_or("<none>") + "|" + c.text);
    EXPECT_EQ(joinToTextBefore(c.text, c.before), c.typed);
  }
}

// Two Whisper dictations in a row read as two sentences.
TEST(TextJoining, TwoWhisperDictationsReadAsTwoSentences) {
  std::string field;
  for (const char* heard : {" Hello.", " Next sentence."}) field += joinToTextBefore(heard, field);
  EXPECT_EQ(field, "Hello. Next sentence.");
}

}  // namespace
}  // namespace orlin::host
