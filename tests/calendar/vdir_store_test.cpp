// The vdir store on real folders with files as calendar applications write them.
#include "calendar/vdir_store.h"
#include "tests/calendar/calendar_test_support.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace orlin {
namespace {

using testing::CalendarRoot;
using testing::fixture;
using testing::LocalZone;
using testing::readText;
using testing::utcMs;

// Checks a store that reads and writes iCalendar files in a folder tree of account, then
// collection, then item. Each test lays out collections under a root folder of its own, writes
// items by hand or from a fixture, and then queries the store through all() or events(). Tests of
// writing take an event from such a query, hand it back to setNotes, and then query again and read
// the raw file, so both the parsed result and the untouched text are checked. Times are UTC
// milliseconds, and the local zone is UTC unless a test changes it.
class VdirStoreTest : public ::testing::Test {
 protected:
  LocalZone zone{"UTC"};
  CalendarRoot root;
  // Members are initialised in declaration order, so the root has to stay above the store that
  // takes its path.
  VdirStore store{root.path()};

  // The calendars are listed anew at each call, so collections a test adds after the fixture was
  // built are queried too.
  std::vector<CalendarEvent> all(double from, double to) {
    std::vector<std::string> ids;
    for (const auto& c : store.calendars()) ids.push_back(c.id);
    return store.events(from, to, ids);
  }
};

TEST_F(VdirStoreTest, AccessFollowsTheRootFolder) {
  EXPECT_EQ(store.access(), StoreAccess::absent);
  ASSERT_TRUE(store.createRoot());
  EXPECT_EQ(store.access(), StoreAccess::readable);
  struct stat st {};
  ASSERT_EQ(::stat(root.path().c_str(), &st), 0);
  // The mask drops the file type bits; what is left must grant access to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The store is built before anything exists at its path and still reports the file written
  // afterwards, so access() has to look at the disk when it is called.
  VdirStore onFile(root.path() + "/notAFolder");
  testing::writeText(root.path() + "/notAFolder", "x");
  EXPECT_EQ(onFile.access(), StoreAccess::unreadable);
}

// Six collections are made and four are expected: a name starting with a dot hides a collection,
// and also an account with all it holds. The result is ordered by id, not by the order of
// creation.
TEST_F(VdirStoreTest, ListsCollectionsWithTheirMetadataInStoreOrder) {
  const auto work = root.collection("work", "calendar");
  // Metadata in the account folder describes the account and is kept apart from that of the
  // collections below it. The final line break must not end up in the name.
  root.meta(root.path() + "/work", "displayname", "Work account\n");
  root.meta(root.path() + "/work", "type", "caldav");
  root.meta(work, "displayname", "Team");
  root.meta(work, "color", "#FF0000\n");
  root.meta(work, "type", "CalDAV");
  const auto holidays = root.collection("work", "holidays");
  root.meta(holidays, "type", "subscription");
  root.meta(holidays, "color", "#0080ffff");
  const auto tasks = root.collection("home", "tasks");
  // No metadata says what this collection takes, so its kind has to come from the component inside
  // its item.
  root.item(tasks, "a.ics", "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:a\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
  const auto frozen = root.collection("home", "archive");
  root.meta(frozen, "readonly", "");
  root.collection("home", ".hidden");
  root.collection(".sync-state", "x");

  const auto calendars = store.calendars();
  ASSERT_EQ(calendars.size(), 4u);
  EXPECT_EQ(calendars[0].id, "home/archive");
  EXPECT_FALSE(calendars[0].writable);
  EXPECT_EQ(calendars[0].account, "home");
  EXPECT_EQ(calendars[0].accountType, "local");
  EXPECT_EQ(calendars[0].type, "local");
  // Empty, and not saying what it takes: a calendar, not a reminders list.
  EXPECT_TRUE(calendars[0].holdsEvents);
  EXPECT_FALSE(calendars[0].holdsReminders);

  EXPECT_EQ(calendars[1].id, "home/tasks");
  EXPECT_FALSE(calendars[1].holdsEvents);
  EXPECT_TRUE(calendars[1].holdsReminders);

  EXPECT_EQ(calendars[2].id, "work/calendar");
  EXPECT_EQ(calendars[2].title, "Team");
  EXPECT_EQ(calendars[2].account, "Work account");
  EXPECT_EQ(calendars[2].accountType, "caldav");
  // The file says CalDAV; types are compared and returned in lower case.
  EXPECT_EQ(calendars[2].type, "caldav");
  ASSERT_TRUE(calendars[2].color);
  // Colour channels run from 0 to 1: FF is 255, and 255 / 255 gives 1.0.
  EXPECT_DOUBLE_EQ(calendars[2].color->red, 1.0);
  EXPECT_TRUE(calendars[2].writable);

  EXPECT_EQ(calendars[3].type, "subscription");
  // Nothing marks this collection as read-only; being a subscription is enough.
  EXPECT_FALSE(calendars[3].writable);
  EXPECT_NEAR(calendars[3].color->blue, 1.0, 1e-9);
}

TEST_F(VdirStoreTest, ExpandsAnOutlookSeriesWithItsTimeZoneExceptionAndMovedOccurrence) {
  const auto cal = root.collection("work", "calendar");
  root.meta(root.path() + "/work", "addresses", "me@example.com\n");
  root.item(cal, "outlook.ics", fixture("outlook_weekly.ics"));

  const auto events = all(utcMs(2026, 3, 1), utcMs(2026, 4, 6));
  // The rule has COUNT=5, giving 2, 9, 16, 23 and 30 March. The excluded 16th still uses up one of
  // the five, so four remain and the series does not run on into April.
  ASSERT_EQ(events.size(), 4u);
  // Mondays at 10:00 Berlin time; the 16th is excluded, the 9th moved to 14:00, and the 30th
  // is in summer time.
  EXPECT_EQ(events[0].startMs, utcMs(2026, 3, 2, 9));
  EXPECT_EQ(events[0].endMs, utcMs(2026, 3, 2, 9, 30));
  EXPECT_EQ(events[1].startMs, utcMs(2026, 3, 9, 13));
  EXPECT_EQ(events[1].title, "Weekly sync (moved)");
  EXPECT_EQ(events[1].notes, "Moved this week.");
  // A moved occurrence keeps the slot the rule gave it, 10:00 in Berlin or 09:00 UTC, beside its
  // new start at 13:00 UTC.
  EXPECT_EQ(events[1].originalStartMs, utcMs(2026, 3, 9, 9));
  EXPECT_EQ(events[2].startMs, utcMs(2026, 3, 23, 9));
  // Berlin is two hours ahead of UTC by now, so the same 10:00 on the wall is 08:00 instead of
  // 09:00.
  EXPECT_EQ(events[3].startMs, utcMs(2026, 3, 30, 8));
  for (const auto& e : events) {
    // The uid is shared by the whole series, the moved occurrence included, so it cannot tell two
    // occurrences apart.
    EXPECT_EQ(e.uid, "040000008200E00074C5B7101A82E00800000000A0B1C2D3E4F5");
    EXPECT_TRUE(e.repeating);
  }

  const CalendarEvent& first = events[0];
  EXPECT_EQ(first.calendarId, "work/calendar");
  EXPECT_EQ(first.location, "Room 4.12");
  // The folded line is joined again.
  EXPECT_NE(first.notes->find("19%3ameeting_abc?context=%7b%7d"), std::string::npos);
  ASSERT_EQ(first.attendees.size(), 3u);
  EXPECT_EQ(first.attendees[0].name, "Me Myself");
  EXPECT_EQ(first.attendees[0].url, "mailto:Me@Example.com");
  EXPECT_EQ(first.attendees[0].status, "accepted");
  EXPECT_EQ(first.attendees[0].type, "person");
  EXPECT_TRUE(first.attendees[0].isMe);
  EXPECT_EQ(first.attendees[1].type, "room");
  EXPECT_EQ(first.attendees[1].status, "tentative");
  EXPECT_FALSE(first.attendees[1].isMe);
  EXPECT_EQ(first.attendees[2].status, "pending");
  ASSERT_TRUE(first.organizer);
  EXPECT_EQ(first.organizer->name, "Boss, The");
  EXPECT_EQ(first.organizer->status, "unknown");
  EXPECT_FALSE(first.organizer->isMe);
}

TEST_F(VdirStoreTest, ReadsGoogleUtcEventsAndCancellations) {
  const auto cal = root.collection("google", "me@example.com");
  root.item(cal, "google.ics", fixture("google_utc.ics"));
  const auto events = all(utcMs(2026, 3, 3), utcMs(2026, 3, 5));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].startMs, utcMs(2026, 3, 3, 15));
  EXPECT_EQ(events[0].url, "https://calendar.google.com/event?eid=abc");
  EXPECT_EQ(events[0].attendees[0].status, "declined");
  EXPECT_EQ(events[0].attendees[0].name, "me@example.com");
  EXPECT_EQ(events[0].attendees[1].type, "resource");
  EXPECT_FALSE(events[0].cancelled);
  // Cancelled events are returned with a flag and not dropped; leaving them out is up to the
  // caller.
  EXPECT_TRUE(events[1].cancelled);
  EXPECT_EQ(events[1].title, "Stand-up (cancelled)");
}

TEST_F(VdirStoreTest, AllDayDatesStartAtLocalMidnight) {
  const auto cal = root.collection("icloud", "home");
  root.item(cal, "apple.ics", fixture("apple_allday.ics"));
  {
    const auto events = all(utcMs(2026, 3, 1), utcMs(2026, 3, 10));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].allDay);
    EXPECT_EQ(events[0].startMs, utcMs(2026, 3, 5));
    // The end is exclusive: from midnight on the 5th to midnight on the 7th is two whole days.
    EXPECT_EQ(events[0].endMs, utcMs(2026, 3, 7));
    EXPECT_EQ(events[0].location, "Messe, Berlin");
  }
  // Replaces the UTC zone of the fixture for the rest of the test. The same store must follow, so
  // local midnights have to be worked out at each query.
  LocalZone berlin("Europe/Berlin");
  const auto events = all(utcMs(2026, 3, 1), utcMs(2026, 3, 10));
  ASSERT_EQ(events.size(), 1u);
  // Midnight on 5 March in Berlin, one hour ahead of UTC, is 23:00 UTC on the 4th.
  EXPECT_EQ(events[0].startMs, utcMs(2026, 3, 4, 23));
}

TEST_F(VdirStoreTest, ExpandsAThunderbirdDailySeriesAcrossTheDaylightSavingChange) {
  const auto cal = root.collection("local", "personal");
  root.item(cal, "tb.ics", fixture("thunderbird_daily.ics"));
  const auto events = all(utcMs(2026, 3, 1), utcMs(2026, 3, 31));
  std::vector<double> starts;
  for (const auto& e : events) starts.push_back(e.startMs);
  // The series keeps its wall clock time, so its UTC start drops from 13:00 to 12:00 on 8 March,
  // when US clocks go forward. The 6th is an override one hour later, and the 9th is missing from
  // the series.
  EXPECT_EQ(starts, (std::vector<double>{utcMs(2026, 3, 5, 13), utcMs(2026, 3, 6, 14), utcMs(2026, 3, 7, 13),
                                         utcMs(2026, 3, 8, 12), utcMs(2026, 3, 10, 12), utcMs(2026, 3, 11, 12),
                                         utcMs(2026, 3, 12, 12)}));
  EXPECT_EQ(events[1].notes, "Moved to nine");
  EXPECT_EQ(events[2].notes, "Series notes");
}

TEST_F(VdirStoreTest, RulesThatNeverOrEndlesslyMatchStayBounded) {
  const auto cal = root.collection("local", "personal");
  // Start and end are the same instant, so each occurrence has no length and belongs to a range by
  // its start alone.
  auto series = [](const std::string& uid, const std::string& start, const std::string& rule) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTART:" + start +
           "\r\nDTEND:" + start + "\r\nRRULE:" + rule + "\r\nSUMMARY:" + uid + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  };
  // There is no 31 February, so a search for the next match would never end by itself.
  root.item(cal, "never.ics", series("never", "20260101T090000Z", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=31"));
  // A collection of its own lets the last query ask for this series alone.
  root.item(root.collection("local", "ticks"), "secondly.ics", series("secondly", "19700101T000000Z", "FREQ=SECONDLY"));
  // A rule that cannot be parsed must not stop the other items from being read; nothing is
  // expected of this event itself.
  root.item(cal, "bad.ics", series("bad", "20260101T090000Z", "FREQ=SOMETIMES;COUNT=x"));
  root.item(cal, "daily.ics", series("daily", "20260301T090000Z", "FREQ=DAILY"));
  const auto events = all(utcMs(2026, 3, 2), utcMs(2026, 3, 4));
  std::vector<std::string> uids;
  for (const auto& e : events) uids.push_back(e.uid);
  // 09:00 on the 2nd and on the 3rd; 09:00 on the 4th is past the end of the range at midnight.
  EXPECT_EQ(std::count(uids.begin(), uids.end(), "daily"), 2);
  EXPECT_EQ(std::count(uids.begin(), uids.end(), "never"), 0);
  // The rule started 56 years ago is entered at the range: its first 300 occurrences are there.
  const auto ticks = store.events(utcMs(2026, 3, 2), utcMs(2026, 3, 4), {"local/ticks"}, 300);
  ASSERT_EQ(ticks.size(), 300u);
  // Counting up from 1970 would take about 1.77 billion steps to get here. With one occurrence a
  // second, the limit of 300 covers the first five minutes of the range.
  EXPECT_EQ(ticks.front().startMs, utcMs(2026, 3, 2));
}

TEST_F(VdirStoreTest, RangeKeepsOverlappingEventsOnly) {
  const auto cal = root.collection("local", "personal");
  root.item(cal, "a.ics", testing::eventIcs("before", utcMs(2026, 3, 1, 8), utcMs(2026, 3, 1, 9)));
  root.item(cal, "b.ics", testing::eventIcs("running", utcMs(2026, 3, 1, 9), utcMs(2026, 3, 1, 11)));
  root.item(cal, "c.ics", testing::eventIcs("at-end", utcMs(2026, 3, 1, 12), utcMs(2026, 3, 1, 13)));
  root.item(cal, "d.ics", testing::eventIcs("instant", utcMs(2026, 3, 1, 10), utcMs(2026, 3, 1, 10)));
  // The range is 10:00 to 12:00 with its end excluded. An event that ended at 09:00 and one that
  // starts at 12:00 are out, one running from 09:00 to 11:00 is in, and one without length exactly
  // at 10:00 is in as well.
  const auto events = all(utcMs(2026, 3, 1, 10), utcMs(2026, 3, 1, 12));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].uid, "running");
  EXPECT_EQ(events[1].uid, "instant");
}

TEST_F(VdirStoreTest, SettingNotesRewritesOnlyTheDescription) {
  const auto cal = root.collection("google", "me");
  const auto file = root.item(cal, "google.ics", fixture("google_utc.ics"));
  ::chmod(file.c_str(), 0640);
  auto events = all(utcMs(2026, 3, 3), utcMs(2026, 3, 4));
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(store.setNotes(events[0], "New notes, with a comma; and\nа line in Cyrillic"));

  const std::string text = readText(file);
  // Comma, semicolon and line break are escaped as iCalendar text requires. The line stays below
  // the 75 octets at which such lines are folded, so it can be searched for in one piece.
  EXPECT_NE(text.find("DESCRIPTION:New notes\\, with a comma\\; and\\nа line in Cyrillic"), std::string::npos);
  // These include properties the event type does not show here and the uid of the second event in
  // the same file: a write must carry over what it does not understand.
  for (const char* kept : {"X-GOOGLE-CONFERENCE:https://meet.google.com/abc-defg-hij", "UID:cancelled123@google.com",
                           "LAST-MODIFIED:20260301T000000Z", "SEQUENCE:0", "X-NUM-GUESTS=0"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept;
  struct stat st {};
  ::stat(file.c_str(), &st);
  // The mode was set to 0640 before the write, so replacing the file must not reset it to a
  // default.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(CalendarRoot::filesIn(cal), std::vector<std::string>{"google.ics"});  // no temporary left

  events = all(utcMs(2026, 3, 3), utcMs(2026, 3, 5));
  EXPECT_EQ(events[0].notes, "New notes, with a comma; and\nа line in Cyrillic");
  EXPECT_EQ(events[1].notes, std::nullopt);
}

TEST_F(VdirStoreTest, SettingNotesOfOneOccurrenceAddsAnOverride) {
  const auto cal = root.collection("work", "calendar");
  const auto file = root.item(cal, "outlook.ics", fixture("outlook_weekly.ics"));
  auto events = all(utcMs(2026, 3, 22), utcMs(2026, 3, 24));
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(store.setNotes(events[0], "Only on the 23rd"));

  events = all(utcMs(2026, 3, 1), utcMs(2026, 4, 6));
  // Still four: the override takes the place of the generated occurrence and does not appear
  // beside it.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2].startMs, utcMs(2026, 3, 23, 9));
  EXPECT_EQ(events[2].endMs, utcMs(2026, 3, 23, 9, 30));
  EXPECT_EQ(events[2].notes, "Only on the 23rd");
  EXPECT_EQ(events[2].title, "Weekly sync");
  EXPECT_EQ(events[2].attendees.size(), 3u);
  EXPECT_NE(events[0].notes->find("Weekly sync."), std::string::npos);
  EXPECT_EQ(events[1].notes, "Moved this week.");
  EXPECT_NE(events[3].notes->find("Weekly sync."), std::string::npos);

  const std::string text = readText(file);
  // The override names its slot in the form the series uses, zone and local time, so it is 10:00
  // here and not 09:00 UTC.
  EXPECT_NE(text.find("RECURRENCE-ID;TZID=\"W. Europe Standard Time\":20260323T100000"), std::string::npos) << text;
  EXPECT_NE(text.find("X-MICROSOFT-CDO-BUSYSTATUS:BUSY"), std::string::npos);
  EXPECT_NE(text.find("BEGIN:VTIMEZONE"), std::string::npos);
  EXPECT_NE(text.find("TRIGGER:-PT15M"), std::string::npos);
  EXPECT_NE(text.find("RRULE:FREQ=WEEKLY;COUNT=5;BYDAY=MO"), std::string::npos);

  // The moved occurrence is changed in its own override.
  events = all(utcMs(2026, 3, 9), utcMs(2026, 3, 10));
  ASSERT_TRUE(store.setNotes(events[0], ""));
  events = all(utcMs(2026, 3, 1), utcMs(2026, 4, 6));
  EXPECT_EQ(events[1].notes, std::nullopt);
  // The moved time is still there, so the existing override was edited and not replaced by a fresh
  // copy of the series.
  EXPECT_EQ(events[1].startMs, utcMs(2026, 3, 9, 13));
}

TEST_F(VdirStoreTest, AllDayOccurrenceOverrideKeepsItsDates) {
  const auto cal = root.collection("local", "personal");
  root.item(cal, "w.ics",
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:weekly-allday\r\nDTSTART;VALUE=DATE:20260302\r\n"
            "DTEND;VALUE=DATE:20260303\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\nSUMMARY:Gym\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  auto events = all(utcMs(2026, 3, 9), utcMs(2026, 3, 10));
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(store.setNotes(events[0], "bring shoes"));
  events = all(utcMs(2026, 3, 1), utcMs(2026, 3, 31));
  // COUNT=3 gives 2, 9 and 16 March. An override that failed to match the slot of the 9th would
  // show up as a fourth event.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].notes, "bring shoes");
  EXPECT_TRUE(events[1].allDay);
  EXPECT_EQ(events[1].startMs, utcMs(2026, 3, 9));
  EXPECT_EQ(events[1].endMs, utcMs(2026, 3, 10));
  EXPECT_EQ(events[0].notes, std::nullopt);
}

TEST_F(VdirStoreTest, OddButHarmlessEntriesDoNotBlockANotesWrite) {
  const auto cal = root.collection("local", "personal");
  const std::string head = "BEGIN:VCALENDAR\nVERSION:2.0\nX-WR-CALDESC:\nBEGIN:VEVENT\nUID:odd\nLOCATION:\n"
                           "DTSTART:20260301T090000Z\nDTEND:20260301T100000Z\nBROKEN;:\n";
  const std::string tail = "ORGANIZER;CN=Sixt SE:mailto:a@example.com\nGEO:1.50;2.250\nEND:VEVENT\nEND:VCALENDAR\n";
  // Unfolding removes the line break and one space after it; the second space belongs to the text,
  // which gives "old notes".
  const auto file = root.item(cal, "odd.ics", head + "DESCRIPTION:old\n  notes\n" + tail);
  auto events = all(utcMs(2026, 3, 1), utcMs(2026, 3, 2));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].notes, "old notes");
  ASSERT_TRUE(store.setNotes(events[0], "new"));
  // The comparison is exact: both lines of the folded description are replaced by one, while the
  // bare line feeds, the valueless properties and the malformed line stay as they were.
  EXPECT_EQ(readText(file), head + "DESCRIPTION:new\n" + tail);

  // A file whose components do not pair up cannot be spliced safely: it is left alone.
  const std::string unpaired = testing::eventIcs("unpaired", utcMs(2026, 3, 1, 11), utcMs(2026, 3, 1, 12),
                                                  "BEGIN:VALARM\r\nTRIGGER:-PT5M\r\n");
  const auto other = root.item(cal, "unpaired.ics", unpaired);
  // The event need not be listed at all; if it is, writing to it must fail. The file has to be
  // unchanged in either case.
  for (const auto& e : all(utcMs(2026, 3, 1), utcMs(2026, 3, 2)))
    if (e.uid == "unpaired") {
      Result<bool> saved = store.setNotes(e, "x");
      EXPECT_FALSE(saved);
    }
  EXPECT_EQ(readText(other), unpaired);
}

TEST_F(VdirStoreTest, NotesWritesCheckThePreviousNotesWhileHoldingTheFile) {
  const auto cal = root.collection("local", "personal");
  root.item(cal, "m.ics", testing::eventIcs("m", utcMs(2026, 3, 1, 9), utcMs(2026, 3, 1, 10), "DESCRIPTION:one\r\n"));
  auto events = all(utcMs(2026, 3, 1), utcMs(2026, 3, 2));
  ASSERT_EQ(events.size(), 1u);
  // The third argument is the text the caller believes is stored; the write goes ahead only if the
  // file still says so.
  ASSERT_TRUE(store.setNotes(events[0], "two", std::string("one")));
  // The same stale read again: refused, nothing written.
  Result<bool> stale = store.setNotes(events[0], "three", std::string("one"));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().code, CalendarStore::kNotesChanged);
  EXPECT_EQ(all(utcMs(2026, 3, 1), utcMs(2026, 3, 2))[0].notes, "two");
  EXPECT_EQ(CalendarRoot::filesIn(cal), std::vector<std::string>{"m.ics"});
}

TEST_F(VdirStoreTest, OldFrequentRulesStillHaveTheirOccurrences) {
  const auto cal = root.collection("local", "personal");
  const double hour = 3600000;
  const double from = utcMs(2026, 3, 1);
  // The start lies a whole number of hours back, about twelve years, so one occurrence falls
  // exactly on the start of the range.
  root.item(cal, "hourly.ics",
            testing::eventIcs("hourly", from - 105000 * hour, from - 105000 * hour + 60000, "RRULE:FREQ=HOURLY\r\n"));
  root.item(cal, "secondly.ics",
            testing::eventIcs("secondly", utcMs(2006, 3, 1), utcMs(2006, 3, 1) + 500, "RRULE:FREQ=SECONDLY\r\n"));
  auto events = store.events(from, from + 2 * hour, {"local/personal"}, 5000);
  std::map<std::string, int> count;
  for (const auto& e : events) ++count[e.uid];
  // At 00:00 and 01:00; the one at 02:00 meets the excluded end. The secondly series could fill
  // the limit of 5000 by itself and must not crowd these out.
  EXPECT_EQ(count["hourly"], 2);
  EXPECT_GT(count["secondly"], 1000);
  // Secondly events last 500 ms, so the one before the range is over half a second before it
  // begins.
  EXPECT_EQ(events.front().startMs, from);
}

TEST_F(VdirStoreTest, ZoneNamesWithoutTheirBlockAreKnownZones) {
  const auto cal = root.collection("local", "personal");
  auto at = [](const std::string& uid, const std::string& tzid) {
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTART;TZID=" + tzid + ":20260302T100000\r\nDTEND;TZID=" + tzid +
           ":20260302T110000\r\nEND:VEVENT\r\n";
  };
  root.item(cal, "z.ics",
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + at("olson", "Europe/Berlin") +
                at("lightning", "/mozilla.org/20070129_1/Europe/Berlin") + at("windows", "W. Europe Standard Time") +
                at("unknown", "Nowhere/Special") + "END:VCALENDAR\r\n");
  std::map<std::string, double> startOf;
  // A uid that was not returned would read as 0 from the map and fail its comparison below.
  for (const auto& e : all(utcMs(2026, 3, 1), utcMs(2026, 3, 4))) startOf[e.uid] = e.startMs;
  // Three spellings of one zone: 10:00 in Berlin in winter is 09:00 UTC for each of them.
  EXPECT_EQ(startOf["olson"], utcMs(2026, 3, 2, 9));
  EXPECT_EQ(startOf["lightning"], utcMs(2026, 3, 2, 9));
  EXPECT_EQ(startOf["windows"], utcMs(2026, 3, 2, 9));
  EXPECT_EQ(startOf["unknown"], utcMs(2026, 3, 2, 10));  // floating: local time (UTC here)
}

TEST_F(VdirStoreTest, AnAllDayEventEndingAtItsStartLastsOneDay) {
  const auto cal = root.collection("local", "personal");
  root.item(cal, "d.ics",
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:day\r\nDTSTART;VALUE=DATE:20260302\r\n"
            "DTEND;VALUE=DATE:20260302\r\nSUMMARY:Holiday\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  const auto events = all(utcMs(2026, 3, 1), utcMs(2026, 3, 5));
  ASSERT_EQ(events.size(), 1u);
  // An end date is exclusive, so equal dates would leave no time at all; the event is stretched to
  // 24 hours, or 86400000 ms.
  EXPECT_EQ(events[0].endMs - events[0].startMs, 86400000.0);
}

TEST_F(VdirStoreTest, OnlyRegularItemFilesAreRead) {
  const auto cal = root.collection("local", "personal");
  // Opening a pipe for reading normally blocks until a writer comes, so a store that tried would
  // hang here.
  ASSERT_EQ(::mkfifo((cal + "/fifo.ics").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((cal + "/displayname").c_str(), 0600), 0);
  root.item(cal, "a.ics", testing::eventIcs("a", utcMs(2026, 3, 1, 9), utcMs(2026, 3, 1, 10)));
  const auto events = all(utcMs(2026, 3, 1), utcMs(2026, 3, 2));
  ASSERT_EQ(events.size(), 1u);
  // The displayname entry is a pipe and is ignored, so the title falls back to the folder name.
  EXPECT_EQ(store.calendars()[0].title, "personal");
}

TEST_F(VdirStoreTest, RemindersAreCreatedAllOrNothing) {
  const auto list = root.collection("local", "tasks");
  int n = 0;
  // Predictable uids give predictable file names. The counter runs on across batches, so the
  // second batch takes uid-3 to uid-5.
  store.makeUid = [&] { return "uid-" + std::to_string(++n); };
  auto ids = store.addReminders("local/tasks", {{"Buy milk", std::nullopt}, {"", std::string("call back")}});
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids.value(), (std::vector<std::string>{"uid-1", "uid-2"}));
  const std::string first = readText(list + "/uid-1.ics");
  EXPECT_NE(first.find("BEGIN:VTODO"), std::string::npos);
  EXPECT_NE(first.find("SUMMARY:Buy milk"), std::string::npos);
  EXPECT_EQ(first.find("DESCRIPTION"), std::string::npos);
  EXPECT_NE(readText(list + "/uid-2.ics").find("DESCRIPTION:call back"), std::string::npos);

  // The third of a batch collides with an existing item: nothing of the batch stays.
  root.item(list, "uid-5.ics", "taken");
  auto failed = store.addReminders("local/tasks", {{"a", std::nullopt}, {"b", std::nullopt}, {"c", std::nullopt}});
  ASSERT_FALSE(failed);
  // uid-3 and uid-4 came before the collision and must not remain.
  EXPECT_EQ(CalendarRoot::filesIn(list), (std::vector<std::string>{"uid-1.ics", "uid-2.ics", "uid-5.ics"}));
  EXPECT_EQ(readText(list + "/uid-5.ics"), "taken");
}

TEST_F(VdirStoreTest, CreatesAReminderListBesideAnExistingFolder) {
  root.collection("local", "orlin");
  auto list = store.createReminderList("local", "Orlin");
  ASSERT_TRUE(list);
  // The folder name is the title in lower case; orlin is taken, so a number is added, while the
  // title keeps its spelling.
  EXPECT_EQ(list->id, "local/orlin-2");
  EXPECT_EQ(list->title, "Orlin");
  // An empty collection counts as a calendar unless it says otherwise, so creating the list has to
  // record what it takes.
  EXPECT_FALSE(list->holdsEvents);
  EXPECT_TRUE(list->holdsReminders);
  EXPECT_FALSE(store.createReminderList("../etc", "Orlin"));
  // The account folder has to exist already; it is not created along with the list.
  EXPECT_FALSE(store.createReminderList("missing", "Orlin"));
}

}  // namespace
}  // namespace orlin
