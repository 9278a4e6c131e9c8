// Text rules of event fields: grapheme cuts, canonical equivalence, links and colours.
#include "calendar/calendar_words.h"
#include "calendar/ics_text.h"
#include "calendar/link_finder.h"
#include "calendar/unicode_text.h"

#include <gtest/gtest.h>

namespace orlin {
namespace {

// Feeds literal UTF-8 to stateless text functions and compares exact results: cuts at cluster
// borders, iCalendar escaping and folding, canonical comparison, link search, and the mapping of
// colours and store values to words. The cases share no state and touch no files, so they can run
// in any order. Much of the non-ASCII input is spelled as byte escapes, because the size limits
// being checked count bytes in one place and whole clusters in another.
TEST(CalendarText, CutsAtWholeGraphemeClusters) {
  EXPECT_EQ(unicode::firstGraphemes("short", 4000), "short");
  EXPECT_EQ(unicode::firstGraphemes("abcdef", 3), "abc");
  // "e" + combining acute, a family emoji (one cluster of several code points), a flag.
  const std::string e = "e\xCC\x81";
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
  // The family is three people held together by two joiners, 18 bytes in all, yet it uses up only
  // one of the two clusters allowed.
  EXPECT_EQ(unicode::firstGraphemes(e + family + flag + "x", 2), e + family);
  EXPECT_EQ(unicode::firstGraphemes(e + family + flag + "x", 3), e + family + flag);
  std::string many;
  for (int i = 0; i < 4100; ++i) many += e;
  // A cluster here is 3 bytes, one for the letter and two for the accent, so 4000 of them make
  // 12000 bytes. Counting code points instead would stop at 6000.
  EXPECT_EQ(unicode::firstGraphemes(many, 4000).size(), 4000 * e.size());
}

TEST(CalendarText, ContentLinesAreFoldedWithinUtf8AndUnfoldBack) {
  std::string value;
  // The literal is split before "a" because a hex escape swallows all hex digits after it, so
  // "\x93a" would be read as one escape. A round adds 6 bytes, and the 600 in total force several
  // folds.
  for (int i = 0; i < 100; ++i) value += "\xC3\xBC\xE2\x9C\x93" "a";  // 2-, 3- and 1-byte characters
  const std::string line = "DESCRIPTION;LANGUAGE=de:" + ics_text::escapeText("a;b,c\\d\r\ne\nf") + value;
  EXPECT_EQ(ics_text::escapeText("a;b,c\\d\r\ne\nf"), "a\\;b\\,c\\\\d\\ne\\nf");
  for (const std::string lineBreak : {"\r\n", "\n"}) {
    const std::string folded = ics_text::fold(line, lineBreak);
    size_t start = 0;
    while (start < folded.size()) {
      const size_t end = folded.find(lineBreak, start);
      // The last line must end with a break too; without this stop, the npos result would corrupt
      // the next start.
      ASSERT_NE(end, std::string::npos);
      EXPECT_LE(end - start, 75u);
      // Continuation lines open with one folding character, so their content begins at start + 1.
      // A byte of the form 10xxxxxx there would be the middle of a UTF-8 character.
      EXPECT_NE(static_cast<unsigned char>(folded[start == 0 ? 0 : start + 1]) & 0xC0, 0x80u) << "cut inside a character";
      start = end + lineBreak.size();
    }
    const auto lines = ics_text::lines(folded);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, line);
    // The end offset refers to the folded text and includes the closing break, unlike the unfolded
    // text beside it.
    EXPECT_EQ(lines[0].end, folded.size());
    EXPECT_EQ(ics_text::headOf(lines[0].text), "DESCRIPTION;LANGUAGE=de");
  }
  // The colon inside the quoted parameter does not end the head; the first unquoted one does, and
  // the later colon of "mailto:" stays in the value.
  EXPECT_EQ(ics_text::headOf("ATTENDEE;CN=\"a:b\":mailto:x@y"), "ATTENDEE;CN=\"a:b\"");
  EXPECT_EQ(ics_text::valueOf("ATTENDEE;CN=\"a:b\":mailto:x@y"), "mailto:x@y");
  // With mixed breaks the first one found decides.
  EXPECT_EQ(ics_text::lineBreakOf("A\nB\r\n"), "\n");
}

TEST(CalendarText, ComparesUnderCanonicalEquivalence) {
  EXPECT_TRUE(unicode::canonicallyEqual("caf\xC3\xA9", "cafe\xCC\x81"));  // precomposed vs combining
  EXPECT_TRUE(unicode::canonicallyEqual("", ""));
  EXPECT_FALSE(unicode::canonicallyEqual("cafe", "caf\xC3\xA9"));
  EXPECT_FALSE(unicode::canonicallyEqual("\xEF\xAC\x81", "fi"));  // compatibility only: not equal
}

TEST(CalendarText, FindsWebLinksOnly) {
  struct Case {
    std::string text;
    std::vector<std::string> links;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"Join https://zoom.us/j/123?pwd=abc. Thanks", {"https://zoom.us/j/123?pwd=abc"}},
      {"same https://a.example/x and https://a.example/x again", {"https://a.example/x"}},
      {"mailto:someone@example.com ftp://files.example.com/a someone@example.com", {}},
      {"(see https://example.com/wiki/Foo_(bar)) <http://example.org/path>",
       {"https://example.com/wiki/Foo_(bar)", "http://example.org/path"}},
      {"HTTPS://EXAMPLE.COM/UP, www.example.net/page!", {"HTTPS://EXAMPLE.COM/UP", "http://www.example.net/page"}},
      {"https:// nothing, http://, xhttps://no.example", {}},
      {"Ссылка: https://пример.рф/путь.", {"https://пример.рф/путь"}},
      // Without a scheme: host names with a top-level domain the Public Suffix List knows.
      {"Join zoom.us/j/123 now", {"http://zoom.us/j/123"}},
      {"meet.google.com/abc-defg-hij", {"http://meet.google.com/abc-defg-hij"}},
      {"teams.microsoft.com/l/meetup-join/19%3ameeting_Y2E%40thread.v2/0?context=%7b%7d",
       {"http://teams.microsoft.com/l/meetup-join/19%3ameeting_Y2E%40thread.v2/0?context=%7b%7d"}},
      {"Details at example.com. Room: Zoom.US/J/1,", {"http://example.com", "http://Zoom.US/J/1"}},
      {"example.com:8443/room and example.org:abc", {"http://example.com:8443/room", "http://example.org"}},
      // Nothing inside mail addresses, nor bare suffixes, numbers or unknown endings.
      {"Write to jane.doe@example.com, bob@www.example.org or zoom.us@corp.example", {}},
      {"version 1.2.3, pi 3.14, co.uk, notes.xyzzy, -bad-.com, a..com", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(findWebLinks(c.text), c.links) << c.text;

  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "https://example.com/" + std::to_string(i) + " ";
  const auto links = findWebLinks(thirty, 25);
  ASSERT_EQ(links.size(), 25u);
  // The limit keeps the earliest links, numbers 0 to 24.
  EXPECT_EQ(links.back(), "https://example.com/24");
}

TEST(CalendarText, FormatsColours) {
  using calendar_words::hex;
  EXPECT_EQ(hex(std::nullopt), "");
  EXPECT_EQ(hex(Rgb{1, 0, 0}), "#ff0000");
  // Channels are truncated, not rounded: 0.5 * 255 = 127.5 gives 7f, where rounding would give 80.
  EXPECT_EQ(hex(Rgb{0.5, 0.5, 0.5}), "#7f7f7f");
  // Out-of-range channels are clamped to 0 and 1 first; 0.999 * 255 = 254.7 then truncates to fe.
  EXPECT_EQ(hex(Rgb{1.5, -1, 0.999}), "#ff00fe");
  EXPECT_EQ(hex(calendar_words::parseColor("#1A2b3C")), "#1a2b3c");
  EXPECT_EQ(hex(calendar_words::parseColor("#fff")), "#ffffff");
  // The last two of eight digits are dropped, so the colour comes out opaque.
  EXPECT_EQ(hex(calendar_words::parseColor("#FF000080")), "#ff0000");
  for (const char* bad : {"", "red", "#12345", "#gg0000", "123456"})
    EXPECT_FALSE(calendar_words::parseColor(bad)) << bad;
}

TEST(CalendarText, MapsStoreValuesToWords) {
  using namespace calendar_words;
  EXPECT_EQ(statusName(StoreAccess::absent, false), "notDetermined");
  // The flag only lifts an absent store to full access; the next check shows that it cannot hide
  // an unreadable one.
  EXPECT_EQ(statusName(StoreAccess::absent, true), "fullAccess");
  EXPECT_EQ(statusName(StoreAccess::unreadable, true), "denied");
  EXPECT_EQ(statusName(StoreAccess::readable, false), "fullAccess");
  EXPECT_EQ(sourceType(std::nullopt), "local");
  EXPECT_EQ(sourceType(std::string("iCloud")), "icloud");
  // The same word maps differently by role: "subscription" is no known source type, but it is a
  // calendar type.
  EXPECT_EQ(sourceType(std::string("subscription")), "other");
  EXPECT_EQ(calendarType(std::string("subscription")), "subscription");
  EXPECT_EQ(calendarType(std::string("birthdays")), "other");
  EXPECT_EQ(participantStatus("needs-action"), "pending");
  EXPECT_EQ(participantStatus("IN-PROCESS"), "inProcess");
  EXPECT_EQ(participantStatus("X-WHATEVER"), "unknown");
  EXPECT_EQ(participantType("GROUP"), "group");
  EXPECT_EQ(participantType("UNKNOWN"), "unknown");
}

}  // namespace
}  // namespace orlin
