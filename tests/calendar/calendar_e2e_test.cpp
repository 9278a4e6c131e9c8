// The calendar and reminder commands through the built helper, on a calendar folder under a
// temporary XDG_DATA_HOME.
#include "tests/calendar/calendar_test_support.h"
#include "tests/support/helper_process.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

namespace orlin {
namespace {

using testing::HelperProcess;
using testing::TempDir;

// Drives the built helper as a child process, with JSON commands going in and replies and notices
// coming back. Each test points XDG_DATA_HOME at its own temporary folder, waits for "ready"
// before the first request and gives every request its own id. The checks go both ways: files the
// test writes must show up in replies, and commands must show up in files. Closing the helper's
// input ends it, and each test expects exit code 0.
TEST(CalendarEndToEnd, ReadsWritesAndWatchesTheCalendarFolder) {
  TempDir data;
  const std::string root = data.path() + "/calendars";
  HelperProcess helper({{"XDG_DATA_HOME", data.path()}, {"TZ", "UTC"}});
  ASSERT_TRUE(helper.waitForEvent("ready", 30));

  // Nothing has made the calendars folder yet; the request after this one both grants access and
  // creates it.
  auto status = helper.request({{"cmd", "calendarStatus"}}, 1);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["status"], "notDetermined");

  auto granted = helper.request({{"cmd", "calendarRequest"}}, 2);
  ASSERT_TRUE(granted);
  EXPECT_EQ((*granted)["granted"], true);
  EXPECT_EQ((*granted)["status"], "fullAccess");
  EXPECT_TRUE(std::filesystem::is_directory(root));

  // A sync tool drops a collection with one event starting in an hour; one notice follows.
  using namespace std::chrono;
  // Cut to whole seconds, because eventIcs writes its times without fractions.
  const double now = std::floor(duration_cast<seconds>(system_clock::now().time_since_epoch()).count()) * 1000;
  const std::string collection = root + "/personal/calendar";
  testing::writeText(collection + "/color", "#00ff00");
  testing::writeText(collection + "/meeting.ics",
                     testing::eventIcs("e2e-meeting", now + 3600000, now + 7200000,
                                       "DESCRIPTION:Agenda: https://example.com/agenda\r\n"));
  auto changed = helper.waitForEvent("calendarChanged", 20);
  ASSERT_TRUE(changed) << helper.stderrText();
  // Pins the shape of the notice: a field added to it fails here.
  EXPECT_EQ(changed->size(), 2u);

  auto list = helper.request({{"cmd", "calendarList"}}, 3);
  ASSERT_TRUE(list);
  ASSERT_EQ((*list)["calendars"].size(), 1u);
  // An id is the collection's path below the root, and the color is the text of its color file.
  EXPECT_EQ((*list)["calendars"][0]["id"], "personal/calendar");
  EXPECT_EQ((*list)["calendars"][0]["color"], "#00ff00");

  auto events = helper.request({{"cmd", "calendarEvents"}}, 4);
  ASSERT_TRUE(events);
  ASSERT_EQ((*events)["events"].size(), 1u);
  const Json event = (*events)["events"][0];
  EXPECT_EQ(event["title"], "e2e-meeting");
  EXPECT_EQ(event["links"], Json{"https://example.com/agenda"});

  // The previous text has to equal the notes as stored, here the whole DESCRIPTION; a write based
  // on other text is refused with "changed".
  auto set = helper.request({{"cmd", "calendarSetNotes"},
                             {"id", event["id"]},
                             {"previous", "Agenda: https://example.com/agenda"},
                             {"notes", "Decided: ship it"}},
                            5);
  ASSERT_TRUE(set);
  EXPECT_EQ((*set)["ok"], true);
  // Read from disk, so notes that were only kept in the helper's memory would not pass.
  EXPECT_NE(testing::readText(collection + "/meeting.ics").find("DESCRIPTION:Decided: ship it"), std::string::npos);
  auto notes = helper.request({{"cmd", "calendarEventNotes"}, {"id", event["id"]}}, 6);
  ASSERT_TRUE(notes);
  EXPECT_EQ((*notes)["notes"], "Decided: ship it");

  // No reminders request was sent: the calendar grant covers reminders too.
  EXPECT_EQ((*helper.request({{"cmd", "remindersStatus"}}, 7))["status"], "fullAccess");
  auto added = helper.request({{"cmd", "remindersAdd"}, {"items", {{{"title", "Send the summary"}}}}}, 8);
  ASSERT_TRUE(added);
  EXPECT_EQ((*added)["ok"], true);
  EXPECT_EQ((*added)["list"], "Orlin");
  ASSERT_EQ((*added)["ids"].size(), 1u);
  // The request named no list, so "Orlin" was made as the folder orlin in the account that already
  // existed, and the returned id is the file name without its extension.
  EXPECT_TRUE(std::filesystem::exists(root + "/personal/orlin/" + (*added)["ids"][0].get<std::string>() + ".ics"));

  helper.closeInput();
  EXPECT_EQ(helper.wait(20), 0);
}

// Meeting links as invitations write them, found in the notes and then the location.
TEST(CalendarEndToEnd, FindsMeetingLinksWithAndWithoutAScheme) {
  TempDir data;
  using namespace std::chrono;
  const double now = std::floor(duration_cast<seconds>(system_clock::now().time_since_epoch()).count()) * 1000;
  struct Form {
    std::string written;
    std::string link;  // "" when nothing is a link
  };
  const std::vector<Form> forms = {
      {"zoom.us/j/123", "http://zoom.us/j/123"},
      {"meet.google.com/abc-defg-hij", "http://meet.google.com/abc-defg-hij"},
      {"teams.microsoft.com/l/meetup-join/19%3a1%40thread.v2/0", "http://teams.microsoft.com/l/meetup-join/19%3a1%40thread.v2/0"},
      {"https://example.com/a", "https://example.com/a"},
      {"www.example.org", "http://www.example.org"},
      {"organizer@zoom.us", ""},
      {"ftp://example.com/f", ""},
      {"v1.2", ""},
  };
  std::string notes;
  std::vector<std::string> expected;
  for (const auto& f : forms) {
    // The doubled backslash puts a backslash and an n into the file, which is how iCalendar
    // escapes a line break. A real one would end the DESCRIPTION property after the first form.
    notes += f.written + " \\n";
    if (!f.link.empty()) expected.push_back(f.link);
  }
  testing::writeText(data.path() + "/calendars/work/meetings/m.ics",
                     testing::eventIcs("links", now + 3600000, now + 7200000,
                                       "DESCRIPTION:" + notes + "\r\nLOCATION:zoom.us/j/123\r\n"));
  expected.push_back("http://zoom.us/j/123");  // once more, from the location
  HelperProcess helper({{"XDG_DATA_HOME", data.path()}, {"TZ", "UTC"}});
  ASSERT_TRUE(helper.waitForEvent("ready", 30));
  ASSERT_TRUE(helper.request({{"cmd", "calendarRequest"}}, 1));
  auto events = helper.request({{"cmd", "calendarEvents"}}, 2);
  ASSERT_TRUE(events);
  ASSERT_EQ((*events)["events"].size(), 1u);
  // Compares order and repeats as well: five links from the notes, then the zoom one again, six in
  // all.
  EXPECT_EQ((*events)["events"][0]["links"], Json(expected));
  helper.closeInput();
  EXPECT_EQ(helper.wait(20), 0);
}

// On a fresh machine no sync tool has made an account: the reminders request (or, after a
// calendar request made the folder, the first add) makes a local one with the "Orlin" list.
TEST(CalendarEndToEnd, RemindersWorkOnAnEmptyDataFolder) {
  for (const std::string first : {"remindersRequest", "calendarRequest"}) {
    SCOPED_TRACE(first);
    TempDir data;
    HelperProcess helper({{"XDG_DATA_HOME", data.path()}, {"TZ", "UTC"}});
    ASSERT_TRUE(helper.waitForEvent("ready", 30));
    auto granted = helper.request({{"cmd", first}}, 1);
    ASSERT_TRUE(granted);
    EXPECT_EQ((*granted)["granted"], true);
    const std::string list = data.path() + "/calendars/local/orlin";
    // Checked before the add, because the add makes the list in both cases.
    EXPECT_EQ(std::filesystem::is_directory(list), first == "remindersRequest");
    auto added = helper.request({{"cmd", "remindersAdd"}, {"items", {{{"title", "Call back"}}}}}, 2);
    ASSERT_TRUE(added);
    EXPECT_EQ((*added)["ok"], true) << *added;
    EXPECT_EQ((*added)["list"], "Orlin");
    ASSERT_EQ((*added)["ids"].size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(list + "/" + (*added)["ids"][0].get<std::string>() + ".ics"));
    // An exact match, so the file ends without a newline; if it is absent, readText gives
    // "<missing>" and the check fails.
    EXPECT_EQ(testing::readText(list + "/components"), "VTODO");
    EXPECT_EQ(testing::readText(data.path() + "/calendars/local/type"), "local");
    helper.closeInput();
    EXPECT_EQ(helper.wait(20), 0);
  }
}

// The calendar folder deleted and made again: its changes are still noticed.
TEST(CalendarEndToEnd, AFolderMadeAgainIsWatchedAgain) {
  TempDir data;
  const std::string calendars = data.path() + "/calendars";
  std::filesystem::create_directories(calendars + "/home/personal");
  HelperProcess helper({{"XDG_DATA_HOME", data.path()}, {"TZ", "UTC"}});
  ASSERT_TRUE(helper.waitForEvent("ready", 30));
  ASSERT_TRUE(helper.request({{"cmd", "calendarStatus"}}, 1));  // starts watching
  std::filesystem::remove_all(calendars);
  // Each change waits for its notice before the next is made, so a notice can be tied to the step
  // before it.
  ASSERT_TRUE(helper.waitForEvent("calendarChanged", 10));
  std::filesystem::create_directories(calendars + "/home/personal");
  ASSERT_TRUE(helper.waitForEvent("calendarChanged", 10));
  // Written inside the new collection, so a watch put back on the calendars folder alone would not
  // be enough. The stream is a temporary and closes at the end of this statement, before the wait
  // starts.
  std::ofstream(calendars + "/home/personal/a.ics") << "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";
  EXPECT_TRUE(helper.waitForEvent("calendarChanged", 10));
  helper.closeInput();
  EXPECT_EQ(helper.wait(20), 0);
}

// A folder a sync tool keeps, with one CalDAV calendar and no reminders list: the helper makes
// no local account in it.
TEST(CalendarEndToEnd, ASyncedTreeGetsNoLocalAccount) {
  TempDir data;
  const std::string work = data.path() + "/calendars/work";
  std::filesystem::create_directories(work + "/calendar");
  // These two files end in a newline, while the ones the helper writes itself do not.
  std::ofstream(work + "/type") << "caldav\n";
  std::ofstream(work + "/calendar/components") << "VEVENT\n";
  HelperProcess helper({{"XDG_DATA_HOME", data.path()}, {"TZ", "UTC"}});
  ASSERT_TRUE(helper.waitForEvent("ready", 30));
  auto added = helper.request({{"cmd", "remindersAdd"}, {"items", {{{"title", "a"}}}}}, 1);
  ASSERT_TRUE(added);
  // The same add succeeds on an empty data folder; here it must fail and, as the last check shows,
  // leave nothing behind.
  EXPECT_EQ((*added)["ok"], false);
  EXPECT_EQ((*added)["error"], "no-list");
  EXPECT_FALSE(std::filesystem::exists(data.path() + "/calendars/local"));
  helper.closeInput();
  EXPECT_EQ(helper.wait(20), 0);
}

}  // namespace
}  // namespace orlin
