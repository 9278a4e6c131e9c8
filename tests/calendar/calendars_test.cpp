// The calendar commands on a real calendar folder, with change notices in virtual time.
#include "calendar/calendars.h"
#include "calendar/vdir_store.h"
#include "tests/calendar/calendar_test_support.h"
#include "tests/support/captured_output.h"

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace orlin {
namespace {

using testing::CalendarRoot;
using testing::eventIcs;
using testing::readText;
using testing::utcMs;

// Sends JSON commands to a Calendars object over a real VdirStore and checks the captured replies
// and the files left on disk. A call stamps a fresh request id, runs the loop until idle and picks
// out the reply with that id. The folder watcher is replaced by a fake that tests fire by hand,
// and the loop runs on a virtual clock that they advance, so notice delays are checked without
// waiting. The default event range still follows the system clock, so the test for it places its
// events relative to the current time.
class FakeWatcher final : public StoreWatcher {
 public:
  // Stays empty until a start succeeds, so a test can tell from it whether this watcher is live.
  // Calling it stands for one change in the folder.
  std::function<void()> onChange;
  bool starts = true;
  bool start(std::function<void()> callback) override {
    if (!starts) return false;
    onChange = std::move(callback);
    return true;
  }
};

// Epoch milliseconds from the system clock, the unit event times use in commands and replies. The
// loop's virtual clock would not do, as the default range is taken from real time.
double nowMs() {
  using namespace std::chrono;
  return static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

class CalendarsTest : public ::testing::Test {
 protected:
  // Declared first, so the zone is set before the store and the calendars are built and is
  // restored only after they are gone.
  testing::LocalZone zone{"UTC"};
  CalendarRoot root;
  std::shared_ptr<VdirStore> store = std::make_shared<VdirStore>(root.path());
  MainLoop loop{std::make_shared<VirtualClock>()};
  testing::CapturedOutput output;
  // Points at the watcher made last, without owning it: ownership passes to the caller of the
  // factory. It is null until a command first causes one to be made.
  FakeWatcher* watcher = nullptr;
  int watchersMade = 0;
  int failingStarts = 0;  // the next watchers made fail to start
  // Declared after the loop, the store and the counters, because members are built in order and
  // destroyed in reverse; the factory writes to those counters through the captured fixture.
  Calendars calendars{loop, store, [this](const std::string&) {
                        auto made = std::make_unique<FakeWatcher>();
                        // The count is compared before it drops. With 2, the first two watchers
                        // see 2 and 1 and fail, and the third sees 0 and starts. Going below zero
                        // afterwards still means success.
                        made->starts = failingStarts-- <= 0;
                        watcher = made.get();
                        ++watchersMade;
                        return made;
                      }};
  int rid = 0;

  // The fresh id keeps replies to earlier commands out of the result. A command must be answered
  // exactly once; if no reply came, the failure is recorded and a null value returned, so that the
  // test does not index an empty list.
  Json call(Json command) {
    command["rid"] = ++rid;
    calendars.handle(command);
    loop.runUntilIdle();
    auto replies = output.replies(rid);
    EXPECT_EQ(replies.size(), 1u) << command.dump();
    return replies.empty() ? Json() : replies[0];
  }
  std::vector<std::string> titles(const Json& reply) {
    std::vector<std::string> out;
    for (const auto& e : reply["events"]) out.push_back(e["title"]);
    return out;
  }
  // Creates the collection as well as naming it, and the root folder with it. Tests that do not
  // call it or make another collection begin without a root.
  std::string personal() { return root.collection("local", "personal"); }
};

TEST_F(CalendarsTest, StatusAndRequestFollowTheRootFolder) {
  EXPECT_EQ(call({{"cmd", "calendarStatus"}})["status"], "notDetermined");
  Json list = call({{"cmd", "calendarList"}});
  EXPECT_EQ(list["calendars"], Json::array());
  EXPECT_EQ(list["status"], "notDetermined");
  // Neither command made a watcher, since there is no folder to watch until the request below
  // creates it.
  EXPECT_EQ(watchersMade, 0);

  Json granted = call({{"cmd", "calendarRequest"}});
  EXPECT_EQ(granted["granted"], true);
  EXPECT_EQ(granted["status"], "fullAccess");
  EXPECT_TRUE(granted["error"].is_null());
  EXPECT_EQ(store->access(), StoreAccess::readable);
  EXPECT_EQ(watchersMade, 1);

  // Granted here: a root that goes away again still reads as full access.
  std::filesystem::remove_all(root.path());
  // The store is absent once more, but the earlier grant is remembered, which turns
  // "notDetermined" into "fullAccess".
  EXPECT_EQ(call({{"cmd", "calendarStatus"}})["status"], "fullAccess");
}

TEST_F(CalendarsTest, AnUnreadableRootIsDenied) {
  // A plain file at the root's path makes the store unreadable rather than absent, and so "denied"
  // rather than "notDetermined".
  testing::writeText(root.path(), "not a folder");
  EXPECT_EQ(call({{"cmd", "calendarStatus"}})["status"], "denied");
  Json list = call({{"cmd", "calendarList"}});
  // Comparing the whole object also catches surplus fields. The "t" value is copied from the reply
  // because it cannot be predicted.
  EXPECT_EQ(list, (Json{{"event", "reply"}, {"id", rid}, {"calendars", Json::array()}, {"status", "denied"},
                        {"t", list["t"]}}));
  Json events = call({{"cmd", "calendarEvents"}});
  EXPECT_EQ(events["events"], Json::array());
  EXPECT_EQ(events["status"], "denied");
  Json notes = call({{"cmd", "calendarEventNotes"}, {"id", "x@0"}});
  EXPECT_EQ(notes["found"], false);
  EXPECT_EQ(notes["error"], "no-access");
  // The commands on single events report an error here, while the list commands above answer with
  // an empty array and the status.
  Json set = call({{"cmd", "calendarSetNotes"}, {"id", "x@0"}, {"previous", ""}, {"notes", "n"}});
  EXPECT_EQ(set["ok"], false);
  EXPECT_EQ(set["error"], "no-access");
  Json request = call({{"cmd", "calendarRequest"}});
  EXPECT_EQ(request["granted"], false);
  EXPECT_EQ(request["status"], "denied");
  // A refusal is told by "granted" and "status" alone; the error field stays null.
  EXPECT_TRUE(request["error"].is_null());
  EXPECT_EQ(watchersMade, 0);
  EXPECT_EQ(call({{"cmd", "calendarNonsense"}})["error"], "unknown command");
}

TEST_F(CalendarsTest, ListsEventCalendarsWithColours) {
  const auto work = root.collection("work", "team");
  root.meta(work, "color", "#FF0000");
  root.meta(work, "displayname", "Team");
  // Written to the account folder, not the collection: it changes "accountType" to "caldav", while
  // the calendar's own "type" stays "local".
  root.meta(root.path() + "/work", "type", "caldav");
  root.collection("work", "tasks");
  // A collection that holds only tasks must not show up, which is why two calendars are expected
  // from three collections.
  root.meta(root.path() + "/work/tasks", "components", "VTODO");
  personal();
  Json reply = call({{"cmd", "calendarList"}});
  EXPECT_EQ(reply["status"], "fullAccess");
  ASSERT_EQ(reply["calendars"].size(), 2u);
  // With no metadata at all, the folder names serve as title and account, both types fall back to
  // "local" and the colour is empty.
  EXPECT_EQ(reply["calendars"][0], (Json{{"id", "local/personal"}, {"title", "personal"}, {"account", "local"},
                                         {"accountType", "local"}, {"type", "local"}, {"color", ""}}));
  EXPECT_EQ(reply["calendars"][1], (Json{{"id", "work/team"}, {"title", "Team"}, {"account", "work"},
                                         {"accountType", "caldav"}, {"type", "local"}, {"color", "#ff0000"}}));
  EXPECT_EQ(watchersMade, 1);
}

TEST_F(CalendarsTest, EventsDefaultToTheNext48Hours) {
  const auto cal = personal();
  // Rounded down to a whole second because iCalendar times carry no fractions. Otherwise the exact
  // comparisons of id, start and end below would fail.
  const double hour = 3600000, now = std::floor(nowMs() / 1000) * 1000;
  // The file names sort against the start times, so the expected order can only come from sorting
  // by start. The event at 49 hours lies past the window, and the last one ended before it opens.
  root.item(cal, "a.ics", eventIcs("in-47h", now + 47 * hour, now + 48 * hour));
  root.item(cal, "b.ics", eventIcs("in-1h", now + hour, now + 2 * hour));
  root.item(cal, "c.ics", eventIcs("in-49h", now + 49 * hour, now + 50 * hour));
  root.item(cal, "d.ics", eventIcs("ended", now - 3 * hour, now - 2 * hour));
  Json reply = call({{"cmd", "calendarEvents"}});
  EXPECT_EQ(reply["status"], "fullAccess");
  EXPECT_EQ(titles(reply), (std::vector<std::string>{"in-1h", "in-47h"}));
  const Json& first = reply["events"][0];
  // Pins the number of fields, so that adding or dropping one is noticed even where its value is
  // not checked.
  EXPECT_EQ(first.size(), 15u);
  // An event's id is its uid, an "@" and the start in epoch milliseconds; the commands for notes
  // take this id back.
  EXPECT_EQ(first["id"], "in-1h@" + std::to_string(static_cast<long long>(now + hour)));
  EXPECT_EQ(first["uid"], "in-1h");
  EXPECT_EQ(first["calendarId"], "local/personal");
  EXPECT_EQ(first["start"], static_cast<long long>(now + hour));
  EXPECT_EQ(first["end"], static_cast<long long>(now + 2 * hour));
  EXPECT_EQ(first["allDay"], false);
  EXPECT_TRUE(first["organizer"].is_null());
  EXPECT_TRUE(first["myStatus"].is_null());
  EXPECT_EQ(first["notes"], "");
  EXPECT_EQ(first["links"], Json::array());
}

TEST_F(CalendarsTest, LimitsCalendarIdsAndStableOrder) {
  const auto a = root.collection("a", "one");
  const auto b = root.collection("b", "two");
  // Files are written latest first, so creation order cannot yield the expected result by
  // accident.
  for (int i = 4; i >= 0; --i)
    root.item(a, "e" + std::to_string(i) + ".ics",
              eventIcs("a" + std::to_string(i), utcMs(2026, 3, 2, 9 + i), utcMs(2026, 3, 2, 10 + i)));
  root.item(b, "same.ics", eventIcs("b0", utcMs(2026, 3, 2, 9), utcMs(2026, 3, 2, 9, 30)));
  const Json range = {{"cmd", "calendarEvents"}, {"from", utcMs(2026, 3, 2)}, {"to", utcMs(2026, 3, 3)}};

  // a0 and b0 both start at 9:00. The tie goes to the first calendar, even though b0 ends half an
  // hour earlier.
  EXPECT_EQ(titles(call(range)), (std::vector<std::string>{"a0", "b0", "a1", "a2", "a3", "a4"}));
  struct Case {
    Json limit;
    size_t count;
  };
  // Six events match. A fraction is cut off (2.9 gives 2), negatives give none, a huge number is
  // capped without overflow, text counts as no limit, and true counts as 1.
  for (const Case& c : std::vector<Case>{{2.9, 2}, {0, 0}, {-3, 0}, {1e300, 6}, {"many", 6}, {true, 1}}) {
    Json command = range;
    command["limit"] = c.limit;
    EXPECT_EQ(call(command)["events"].size(), c.count) << c.limit.dump();
  }
  Json only = range;
  only["calendarIds"] = {"b/two"};
  EXPECT_EQ(titles(call(only)), (std::vector<std::string>{"b0"}));
  // Unknown ids and entries that are not strings match no calendar, and the status stays good. The
  // empty array further down is different: it means no filter, so all six events return.
  for (const Json& ids : {Json{"nope"}, Json{1, 2}}) {
    only["calendarIds"] = ids;
    Json reply = call(only);
    EXPECT_EQ(reply["events"], Json::array()) << ids.dump();
    EXPECT_EQ(reply["status"], "fullAccess");
  }
  only["calendarIds"] = Json::array();
  EXPECT_EQ(call(only)["events"].size(), 6u);
  // A range that ends before it starts gives an empty list, not an error.
  Json backwards = range;
  backwards["from"] = utcMs(2026, 3, 3);
  backwards["to"] = utcMs(2026, 3, 2);
  EXPECT_EQ(call(backwards)["events"], Json::array());
}

TEST_F(CalendarsTest, EventObjectsCarryNotesLinksAndParticipants) {
  const auto cal = personal();
  // Tells the account which address is the user's own. The attendee below is written "ME@", so the
  // match has to ignore case.
  root.meta(root.path() + "/local", "addresses", "mailto:me@example.com");
  std::string notes;
  for (int i = 0; i < 4100; ++i) notes += "e\xCC\x81";  // 4100 clusters of two code points
  // This link lies beyond the 4000 clusters that the event object keeps, so it can be listed only
  // if links are searched in the uncut notes.
  notes += " https://zoom.us/j/1 again https://zoom.us/j/1";
  root.item(cal, "n.ics",
            eventIcs("meet", utcMs(2026, 3, 2, 9), utcMs(2026, 3, 2, 10),
                     "DESCRIPTION:" + notes + "\r\nLOCATION:https://zoom.us/j/1\r\nURL:https://example.com/e\r\n"
                     "ORGANIZER;CN=Boss:mailto:boss@example.com\r\n"
                     "ATTENDEE;CN=Other;PARTSTAT=DECLINED:mailto:other@example.com\r\n"
                     "ATTENDEE;CN=Me;PARTSTAT=TENTATIVE:mailto:ME@example.com\r\n"));
  Json reply = call({{"cmd", "calendarEvents"}, {"from", utcMs(2026, 3, 2)}, {"to", utcMs(2026, 3, 3)}});
  ASSERT_EQ(reply["events"].size(), 1u);
  const Json& e = reply["events"][0];
  EXPECT_EQ(e["notes"].get<std::string>().size(), 4000u * 3);
  // The notes name the link twice but yield it once; the second entry comes from the location.
  // Repeats are dropped within a field, not across fields, and the event's URL is not added.
  EXPECT_EQ(e["links"], (Json{"https://zoom.us/j/1", "https://zoom.us/j/1"}));
  EXPECT_EQ(e["location"], "https://zoom.us/j/1");
  EXPECT_EQ(e["url"], "https://example.com/e");
  // Without a PARTSTAT the status is "unknown", and without a participant type it is "person".
  EXPECT_EQ(e["organizer"], (Json{{"name", "Boss"}, {"url", "mailto:boss@example.com"}, {"status", "unknown"},
                                  {"type", "person"}, {"isMe", false}}));
  ASSERT_EQ(e["attendees"].size(), 2u);
  EXPECT_EQ(e["attendees"][1]["isMe"], true);
  // Taken from the attendee marked as the user, not from the first one, who declined.
  EXPECT_EQ(e["myStatus"], "tentative");

  // The notes command gives them whole.
  Json full = call({{"cmd", "calendarEventNotes"}, {"id", e["id"]}});
  EXPECT_EQ(full["found"], true);
  EXPECT_EQ(full["notes"], notes);
  EXPECT_EQ(full["writable"], true);
}

TEST_F(CalendarsTest, FindsEventsByIdentifier) {
  const auto cal = personal();
  const double start = utcMs(2026, 3, 2, 9);
  root.item(cal, "a.ics", eventIcs("plain", start, start + 3600000, "DESCRIPTION:first\r\n"));
  root.item(cal, "b.ics", eventIcs("with@sign", start, start + 3600000, "DESCRIPTION:second\r\n"));
  const std::string ms = std::to_string(static_cast<long long>(start));
  struct Case {
    std::string id;
    std::string notes;  // "" when not found
  };
  // The id is split at its last "@", so a uid may contain one itself. The start may be off by less
  // than a second: 999 ms either way still matches, 1000 ms does not. The number must fill the
  // rest of the id, so a space before it or a letter after it means not found, and a uid must
  // match whole, not by its beginning.
  const std::vector<Case> cases = {
      {"plain@" + ms, "first"},
      {"with@sign@" + ms, "second"},
      {"plain@" + std::to_string(static_cast<long long>(start + 999)), "first"},
      {"plain@" + std::to_string(static_cast<long long>(start - 999)), "first"},
      {"plain@" + std::to_string(static_cast<long long>(start + 1000)), ""},
      {"plain", ""},
      {"plain@abc", ""},
      {"plain@", ""},
      {"plain@ " + ms, ""},
      {"plain@" + ms + "x", ""},
      {"with@" + ms, ""},
      {"plain@" + std::to_string(static_cast<long long>(start + 86400000)), ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    Json reply = call({{"cmd", "calendarEventNotes"}, {"id", c.id}});
    if (c.notes.empty()) {
      EXPECT_EQ(reply["found"], false) << c.id;
      EXPECT_EQ(reply["error"], "not-found") << c.id;
    } else {
      EXPECT_EQ(reply["notes"], c.notes) << c.id;
    }
  }
  // An id of the wrong type is treated like an unknown one.
  EXPECT_EQ(call({{"cmd", "calendarEventNotes"}, {"id", 12}})["error"], "not-found");
}

TEST_F(CalendarsTest, SettingNotesIsGuardedAgainstChanges) {
  const auto cal = personal();
  const double start = utcMs(2026, 3, 2, 9);
  const auto file = root.item(cal, "a.ics", eventIcs("ev", start, start + 3600000, "DESCRIPTION:caf\xC3\xA9\r\n"));
  const std::string id = "ev@" + std::to_string(static_cast<long long>(start));
  const std::string before = readText(file);

  // "previous" is what the caller last saw. It lacks the accent of the stored text, so the write
  // is refused and the file must keep its exact bytes.
  Json changed = call({{"cmd", "calendarSetNotes"}, {"id", id}, {"previous", "cafe"}, {"notes", "new"}});
  EXPECT_EQ(changed, (Json{{"event", "reply"}, {"id", rid}, {"ok", false}, {"error", "changed"}, {"t", changed["t"]}}));
  EXPECT_EQ(readText(file), before);

  // The same text in decomposed form is not a change.
  Json ok = call({{"cmd", "calendarSetNotes"}, {"id", id}, {"previous", "cafe\xCC\x81"}, {"notes", "new notes"}});
  EXPECT_EQ(ok["ok"], true);
  EXPECT_EQ(call({{"cmd", "calendarEventNotes"}, {"id", id}})["notes"], "new notes");

  // Missing fields read as empty: "previous" "" differs from "new notes".
  EXPECT_EQ(call({{"cmd", "calendarSetNotes"}, {"id", id}})["error"], "changed");
  // The uid exists, but no occurrence starts near 1 ms after the epoch.
  EXPECT_EQ(call({{"cmd", "calendarSetNotes"}, {"id", "ev@1"}, {"previous", ""}})["error"], "not-found");
}

TEST_F(CalendarsTest, ReadOnlyCalendarsAndFailedWrites) {
  const auto frozen = root.collection("subscriptions", "holidays");
  // An empty file is enough: its presence marks the calendar, not its content.
  root.meta(frozen, "readonly", "");
  const double start = utcMs(2026, 3, 2, 9);
  root.item(frozen, "h.ics", eventIcs("holiday", start, start + 3600000));
  const std::string ms = std::to_string(static_cast<long long>(start));
  EXPECT_EQ(call({{"cmd", "calendarEventNotes"}, {"id", "holiday@" + ms}})["writable"], false);
  EXPECT_EQ(call({{"cmd", "calendarSetNotes"}, {"id", "holiday@" + ms}, {"previous", ""}, {"notes", "x"}})["error"],
            "read-only");

  // Another writer holds the item's lock for longer than a write waits: the write fails.
  const auto cal = personal();
  const auto file = root.item(cal, "held.ics", eventIcs("held", start, start + 3600000));
  // flock locks belong to the open file description, so a lock taken here blocks the store's own
  // descriptor even within the same process. Closing this one releases it.
  const int held = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  Json failed = call({{"cmd", "calendarSetNotes"}, {"id", "held@" + ms}, {"previous", ""}, {"notes", "x"}});
  ::close(held);
  EXPECT_EQ(failed["ok"], false);
  EXPECT_EQ(failed["error"], "error");
  EXPECT_NE(failed["message"].get<std::string>().find("held.ics"), std::string::npos);
  // The same command passes once the lock is gone. Its empty "previous" still matches, so the
  // failed attempt left the notes as they were.
  EXPECT_EQ(call({{"cmd", "calendarSetNotes"}, {"id", "held@" + ms}, {"previous", ""}, {"notes", "x"}})["ok"], true);
}

TEST_F(CalendarsTest, ABurstOfChangesGivesOneNoticeASecondAfterTheLast) {
  personal();
  // Watching begins with a command, so one has to run before there is a watcher to fire.
  call({{"cmd", "calendarStatus"}});
  ASSERT_NE(watcher, nullptr);
  // Changes come at 0, 0.1, 0.2, 0.3 and 0.4 s, and the clock ends at 0.5. Advancing 0.85 reaches
  // 0.95 s after the last change, too early; another 0.1 makes it 1.05 s, and the notice is out.
  for (int i = 0; i < 5; ++i) {
    watcher->onChange();
    loop.advance(0.1);
  }
  // The last change came 0.1 s ago.
  loop.advance(0.85);
  EXPECT_TRUE(output.events("calendarChanged").empty());
  loop.advance(0.1);
  ASSERT_EQ(output.events("calendarChanged").size(), 1u);
  EXPECT_EQ(output.events("calendarChanged")[0].size(), 2u);  // event and t only
  loop.advance(5);
  EXPECT_EQ(output.events("calendarChanged").size(), 1u);

  // Later changes give a new notice; watching started once.
  watcher->onChange();
  loop.advance(1.01);
  EXPECT_EQ(output.events("calendarChanged").size(), 2u);
  call({{"cmd", "calendarList"}});
  call({{"cmd", "calendarEvents"}});
  EXPECT_EQ(watchersMade, 1);
}

// A watcher that could not start is tried again, by the retry and by the next command, until
// one starts; its changes are noticed then.
TEST_F(CalendarsTest, AWatcherThatCouldNotStartIsTriedAgain) {
  personal();
  // The status command uses up the first failure and the timed retry the second.
  failingStarts = 2;
  call({{"cmd", "calendarStatus"}});
  EXPECT_EQ(watchersMade, 1);
  loop.advance(Calendars::kWatchRetrySeconds);
  EXPECT_EQ(watchersMade, 2);
  call({{"cmd", "calendarList"}});  // the third start succeeds
  EXPECT_EQ(watchersMade, 3);
  // The callback is stored only by a successful start, so this also guards the call below against
  // an empty function.
  ASSERT_TRUE(watcher->onChange);
  watcher->onChange();
  loop.advance(1.01);
  EXPECT_EQ(output.events("calendarChanged").size(), 1u);
  // Once a watcher runs, the retry timer must not make further ones.
  loop.advance(Calendars::kWatchRetrySeconds * 3);
  EXPECT_EQ(watchersMade, 3);
}

}  // namespace
}  // namespace orlin
