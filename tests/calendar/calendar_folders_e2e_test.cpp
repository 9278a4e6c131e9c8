// The calendar and reminder commands through the built helper on folders as sync tools and
// hostile folders leave them: one invitation in two collections, reminders lists of every
// kind, two helpers writing one event's notes, FIFOs, huge items and old frequent rules.
#include "tests/calendar/calendar_test_support.h"
#include "tests/support/helper_process.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace orlin {
namespace {

using testing::HelperProcess;
using testing::TempDir;

// Runs the helper on calendar folders in awkward shapes and checks its replies, the files left on
// disk, its log text and its time limits. Each test fills its folder first, mostly with writeText
// and eventIcs, then starts a Helper, which waits for "ready" and asks for access. Most commands
// go through ask, which pairs one command with one reply; tests about load or timing send several
// through the process directly and collect replies by "rid". Times start from this function, in
// whole seconds as milliseconds, because the calendar files hold no fractions.
double nowMs() {
  using namespace std::chrono;
  return std::floor(duration_cast<seconds>(system_clock::now().time_since_epoch()).count()) * 1000;
}

// A helper on a calendar folder that it may read.
struct Helper {
  // A constructor cannot use the ASSERT macros, so the outcome is left in ready, which tests check
  // before going on. It is true once a reply to the access request has arrived; what the reply
  // says is not looked at.
  explicit Helper(const std::string& data) : process({{"XDG_DATA_HOME", data}, {"TZ", "UTC"}}) {
    ready = process.waitForEvent("ready", 30).has_value();
    if (ready) ready = process.request({{"cmd", "calendarRequest"}}, "grant", 20).has_value();
  }
  // Tests declare their TempDir before the Helper, so the process is told to end, and waited for,
  // before the folder object goes. A test may already have done both itself, so they can run
  // twice.
  ~Helper() {
    process.closeInput();
    process.wait(20);
  }
  Json ask(Json command, double seconds = 20) {
    // A new rid for each call, "r1", "r2" and so on, keeps a late reply from being taken for the
    // answer to a later command. If none comes in time the result is an empty object, and the
    // caller's checks on its fields have to catch that.
    const std::string rid = "r" + std::to_string(++asked);
    auto reply = process.request(std::move(command), rid, seconds);
    return reply ? *reply : Json::object();
  }
  HelperProcess process;
  bool ready = false;
  // Not synchronized: one Helper must be used by one thread at a time.
  int asked = 0;
};

TEST(CalendarFolders, OneInvitationInTwoCollectionsHasTwoIds) {
  TempDir data;
  const std::string root = data.path() + "/calendars";
  const double start = nowMs() + 3600000;
  const std::string ics = testing::eventIcs("invitation-1", start, start + 1800000, "DESCRIPTION:Agenda\r\n");
  testing::writeText(root + "/acct/personal/invitation.ics", ics);
  // An empty file is enough; its presence makes the collection read-only.
  testing::writeText(root + "/acct/personal/readonly", "");
  testing::writeText(root + "/acct/team/invitation.ics", ics);
  Helper helper(data.path());
  ASSERT_TRUE(helper.ready) << helper.process.stderrText();

  const Json events = helper.ask({{"cmd", "calendarEvents"}})["events"];
  ASSERT_EQ(events.size(), 2u);
  std::map<std::string, std::string> idOf;
  for (const auto& e : events) idOf[e["calendarId"]] = e["id"];
  ASSERT_EQ(idOf.size(), 2u);
  EXPECT_NE(idOf["acct/personal"], idOf["acct/team"]);
  // The part after "@" is the start in milliseconds, cast to an integer so that it prints without
  // a fraction. Both copies share it, so the part before has to tell them apart.
  for (const auto& [calendar, id] : idOf) EXPECT_TRUE(id.ends_with("@" + std::to_string(int64_t(start)))) << id;

  const Json personal = helper.ask({{"cmd", "calendarEventNotes"}, {"id", idOf["acct/personal"]}});
  const Json team = helper.ask({{"cmd", "calendarEventNotes"}, {"id", idOf["acct/team"]}});
  EXPECT_EQ(personal["writable"], false);
  EXPECT_EQ(team["writable"], true);
  EXPECT_EQ(team["notes"], "Agenda");

  const Json saved =
      helper.ask({{"cmd", "calendarSetNotes"}, {"id", idOf["acct/team"]}, {"previous", "Agenda"}, {"notes", "Team notes"}});
  EXPECT_EQ(saved["ok"], true) << saved;
  EXPECT_EQ(helper.ask({{"cmd", "calendarEventNotes"}, {"id", idOf["acct/team"]}})["notes"], "Team notes");
  EXPECT_EQ(helper.ask({{"cmd", "calendarEventNotes"}, {"id", idOf["acct/personal"]}})["notes"], "Agenda");
  // Byte for byte as written, so saving the team copy did not touch the other item with the same
  // UID.
  EXPECT_EQ(testing::readText(root + "/acct/personal/invitation.ics"), ics);

  const Json refused = helper.ask(
      {{"cmd", "calendarSetNotes"}, {"id", idOf["acct/personal"]}, {"previous", "Agenda"}, {"notes", "Mine"}});
  EXPECT_EQ(refused["error"], "read-only");

  // The personal copy goes: the team copy is listed by its UID again, and its id made while
  // the UID was shared still names it.
  std::filesystem::remove(root + "/acct/personal/invitation.ics");
  // Asked right after the removal, without waiting for a notice, so the listing has to follow the
  // folder as it is now.
  const Json alone = helper.ask({{"cmd", "calendarEvents"}})["events"];
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0]["id"], "invitation-1@" + std::to_string(int64_t(start)));
  EXPECT_EQ(helper.ask({{"cmd", "calendarEventNotes"}, {"id", idOf["acct/team"]}})["notes"], "Team notes");
}

TEST(CalendarFolders, TheDefaultReminderListIsTheUsersOwn) {
  // The requests of a case run in order on one helper, so a list made by one is there for the
  // next. In the first case "default" gives tasks, a request without a list makes "Orlin", and
  // "default" must still give tasks.
  struct Case {
    const char* name;
    std::function<void(const std::string& root)> setUp;
    std::vector<std::pair<std::string, std::string>> requests;  // "list" field, expected list or error
  };
  auto list = [](const std::string& folder, const char* components) {
    std::filesystem::create_directories(folder);
    // A null pointer leaves the components file out altogether, which the cases use for
    // collections that do not say what they hold.
    if (components) testing::writeText(folder + "/components", components);
  };
  const std::vector<Case> cases = {
      {"a Tasks list stays the default after Orlin is made",
       [&](const std::string& root) { list(root + "/acct/tasks", "VTODO"); },
       {{"default", "tasks"}, {"", "Orlin"}, {"default", "tasks"}}},
      {"an empty collection that does not say it takes reminders is no list",
       [&](const std::string& root) {
         // Sorts before tasks, so simply taking the first folder by name would give the wrong
         // list.
         list(root + "/acct/calendar", nullptr);
         list(root + "/acct/tasks", "VTODO");
       },
       {{"default", "tasks"}}},
      {"only an empty calendar: no default list", [&](const std::string& root) { list(root + "/acct/calendar", nullptr); },
       {{"default", "no-list"}, {"", "Orlin"}, {"default", "no-list"}}},
      {"a collection holding reminders without a components file is a list",
       [&](const std::string& root) {
         list(root + "/acct/home", nullptr);
         testing::writeText(root + "/acct/home/r.ics",
                            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:r\r\nSUMMARY:x\r\nEND:VTODO\r\n"
                            "END:VCALENDAR\r\n");
       },
       {{"", "Orlin"}, {"default", "home"}}},
      {"a read-only list is not the default",
       [&](const std::string& root) {
         // Again first by name, so the read-only marker has to be what rules it out.
         list(root + "/acct/a-shared", "VTODO");
         testing::writeText(root + "/acct/a-shared/readonly", "");
         list(root + "/acct/b-mine", "VTODO");
       },
       {{"default", "b-mine"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir data;
    const std::string root = data.path() + "/calendars";
    std::filesystem::create_directories(root);
    c.setUp(root);
    Helper helper(data.path());
    ASSERT_TRUE(helper.ready);
    for (const auto& [wanted, expected] : c.requests) {
      Json command = {{"cmd", "remindersAdd"}, {"items", {{{"title", "Call back"}}}}};
      // Leaving "list" out and sending "default" are different requests: the first uses "Orlin"
      // and makes it if needed, the second only picks a list that is already there.
      if (!wanted.empty()) command["list"] = wanted;
      const Json reply = helper.ask(command);
      // Here the expected text is an error code, not a list name.
      if (expected == "no-list") {
        EXPECT_EQ(reply["error"], "no-list") << reply;
      } else {
        EXPECT_EQ(reply["ok"], true) << reply;
        EXPECT_EQ(reply["list"], expected) << reply;
      }
    }
  }
}

TEST(CalendarFolders, TwoHelpersWritingOneEventsNotesLoseNoWrite) {
  TempDir data;
  const std::string root = data.path() + "/calendars";
  const double start = nowMs() + 3600000;
  const std::string file = root + "/acct/team/meeting.ics";
  testing::writeText(file, testing::eventIcs("shared-meeting", start, start + 1800000));
  Helper first(data.path()), second(data.path());
  ASSERT_TRUE(first.ready && second.ready);
  // Used with both helpers, so two processes must come to the same id for the same item.
  const std::string id = first.ask({{"cmd", "calendarEvents"}})["events"][0]["id"];

  constexpr int kRounds = 300;
  // Reads the notes, adds a token and saves with the text just read as previous. If the other
  // helper saved in between, the reply must be "changed" and the token is not counted. For
  // example, both read "a0;", one saves "a0;b0;", and the other's "a0;a1;" is refused. There is no
  // retry; the next round reads again.
  auto edit = [&](Helper& helper, const std::string& name, std::vector<std::string>& written) {
    for (int i = 0; i < kRounds; ++i) {
      const Json read = helper.ask({{"cmd", "calendarEventNotes"}, {"id", id}});
      const std::string previous = read.value("notes", "");
      // The closing semicolon keeps "a1;" from being found inside "a12;".
      const std::string token = name + std::to_string(i) + ";";
      const Json saved =
          helper.ask({{"cmd", "calendarSetNotes"}, {"id", id}, {"previous", previous}, {"notes", previous + token}});
      if (saved.value("ok", false)) written.push_back(token);
      else EXPECT_EQ(saved.value("error", ""), "changed") << saved;
    }
  };
  std::vector<std::string> byFirst, bySecond;
  std::thread other([&] { edit(second, "b", bySecond); });
  edit(first, "a", byFirst);
  other.join();

  const std::string notes = first.ask({{"cmd", "calendarEventNotes"}, {"id", id}})["notes"];
  // Without this, a run in which every save was refused would pass with nothing to look for.
  EXPECT_GT(byFirst.size() + bySecond.size(), 0u);
  for (const auto* tokens : {&byFirst, &bySecond})
    for (const auto& token : *tokens) EXPECT_NE(notes.find(token), std::string::npos) << token << " is lost";
  // The listing includes hidden files, so a leftover temporary or lock file beside the item fails
  // here.
  EXPECT_EQ(testing::CalendarRoot::filesIn(root + "/acct/team"), std::vector<std::string>{"meeting.ics"});
}

TEST(CalendarFolders, HostileFilesAndOldFrequentRulesDoNotStallTheHelper) {
  TempDir data;
  const std::string root = data.path() + "/calendars";
  const std::string hostile = root + "/acct/hostile";
  std::filesystem::create_directories(hostile);
  // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
  // does here. The .ics name makes it look like an item.
  ASSERT_EQ(::mkfifo((hostile + "/x.ics").c_str(), 0600), 0);
  // A 60 MB item: a calendar header, then nothing but its size.
  testing::writeText(hostile + "/huge.ics", testing::eventIcs("huge", nowMs(), nowMs() + 60000));
  // Growing the file fills it with zero bytes after a valid event. That event must not be listed:
  // the loop over the replies below accepts only the UID "hourly".
  std::filesystem::resize_file(hostile + "/huge.ics", 60u << 20);
  const double hour = 3600000;
  const double now = nowMs();
  // On a whole hour, about twelve years back, so the occurrences that matter come after some
  // 105000 earlier ones.
  const double hourlyStart = std::floor(now / hour) * hour - 105000 * hour;
  testing::writeText(hostile + "/hourly.ics",
                     testing::eventIcs("hourly", hourlyStart, hourlyStart + 600000, "RRULE:FREQ=HOURLY\r\n"));
  const double twentyYears = 20 * 365.25 * 86400000;
  for (int i = 0; i < 20; ++i) {
    // Twenty years of seconds is about 631 million occurrences per series, so stepping through
    // them from the start would not finish in time. Adding i shifts each series by a second.
    const double secondlyStart = std::floor((now - twentyYears) / 1000) * 1000 + i;
    testing::writeText(root + "/acct/old/secondly-" + std::to_string(i) + ".ics",
                       testing::eventIcs("secondly-" + std::to_string(i), secondlyStart, secondlyStart + 500,
                                         "RRULE:FREQ=SECONDLY\r\n"));
  }
  Helper helper(data.path());
  ASSERT_TRUE(helper.ready);

  // Both commands are sent at once; both are answered.
  helper.process.send({{"cmd", "calendarEvents"}, {"rid", "events"}, {"calendarIds", {"acct/hostile"}}});
  helper.process.send({{"cmd", "calendarEvents"}, {"rid", "all"}});
  helper.process.send({{"cmd", "calendarStatus"}, {"rid", "status"}});
  auto events = helper.process.waitForReply("events", 30);
  auto all = helper.process.waitForReply("all", 30);
  auto status = helper.process.waitForReply("status", 30);
  ASSERT_TRUE(events && all && status) << helper.process.stderrText();
  EXPECT_EQ((*status)["status"], "fullAccess");
  // A set of starts, so an occurrence listed twice counts once. 48 hourly starts make two days;
  // one more can come in because an occurrence lasts ten minutes and may overlap the edge.
  std::set<double> hourly;
  for (const auto& e : (*events)["events"]) {
    EXPECT_EQ(e["uid"], "hourly");
    hourly.insert(e["start"].get<double>());
  }
  EXPECT_GE(hourly.size(), 48u);
  EXPECT_LE(hourly.size(), 49u);
  // No limit was sent, so this is the default one; the secondly series alone could fill it many
  // times over.
  EXPECT_EQ((*all)["events"].size(), 300u);

  helper.process.closeInput();
  helper.process.wait(20);
  EXPECT_NE(helper.process.stderrText().find("huge.ics"), std::string::npos) << "no log line for the skipped item";
}

// One item of 2000 events, each repeating every second (an invitation anyone can send): a day's
// events are answered within 2 s, "status" right behind them, and a request over 130 years still
// lets SIGTERM end the helper at once.
TEST(CalendarFolders, AnItemOfManySecondlySeriesIsBoundedPerRequest) {
  TempDir data;
  const std::string collection = data.path() + "/calendars/acct/invites";
  const double day = 86400000;
  // Midnight UTC, so the range asked for below is one whole day.
  const double from = std::floor(nowMs() / day) * day;
  std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n";
  // Every series starts 30 days earlier, 2592000 occurrences before the range. Inside the day,
  // 2000 series of 86400 each would make 172800000 events.
  for (int i = 0; i < 2000; ++i) {
    const std::string one = testing::eventIcs("flood-" + std::to_string(i), from - 30 * day + i * 1000,
                                              from - 30 * day + i * 1000 + 500, "RRULE:FREQ=SECONDLY\r\n");
    // Keeps only the VEVENT block, so that all 2000 end up in one calendar and count as one item.
    const size_t begin = one.find("BEGIN:VEVENT"), end = one.find("END:VCALENDAR");
    ics += one.substr(begin, end - begin);
  }
  ics += "END:VCALENDAR\r\n";
  testing::writeText(collection + "/flood.ics", ics);
  Helper helper(data.path());
  ASSERT_TRUE(helper.ready);

  using Clock = std::chrono::steady_clock;
  const auto sent = Clock::now();
  helper.process.send({{"cmd", "calendarEvents"}, {"rid", "day"}, {"from", from}, {"to", from + day}});
  helper.process.send({{"cmd", "status"}, {"rid", "status"}});
  auto events = helper.process.waitForReply("day", 2);
  auto status = helper.process.waitForReply("status", 2);
  ASSERT_TRUE(events) << helper.process.stderrText();
  ASSERT_TRUE(status);
  // Measured from the first send, because the two waits of 2 s could add up to 4.
  EXPECT_LT(Clock::now() - sent, std::chrono::seconds(2));
  // How far the item got in its share of time depends on the machine; never past the limit.
  EXPECT_LE((*events)["events"].size(), 300u);
  EXPECT_NE(helper.process.stderrText().find("expanded only in part"), std::string::npos);

  // The huge limit keeps the request from ending early by reaching it. Its reply is not awaited,
  // so that the signal can arrive while the work is going on.
  helper.process.send({{"cmd", "calendarEvents"}, {"rid", "ages"}, {"from", 0.0}, {"to", testing::utcMs(2100, 1, 1)},
                       {"limit", 1e9}});
  ASSERT_EQ(::kill(helper.process.pid(), SIGTERM), 0);
  EXPECT_EQ(helper.process.wait(5), 0);
}

// An item that is a symbolic link (a collection shared with another tool) gets its notes in the
// file the link points to, and stays a link.
TEST(CalendarFolders, NotesOfALinkedItemGoWhereTheLinkPoints) {
  TempDir data;
  const std::string collection = data.path() + "/calendars/acct/linked";
  const std::string target = data.path() + "/elsewhere/real.ics";
  // The next whole hour: 10:20 gives 11:00.
  const double start = std::floor(nowMs() / 3600000) * 3600000 + 3600000;
  testing::writeText(target, testing::eventIcs("linked-item", start, start + 1800000, "DESCRIPTION:before\r\n"));
  std::filesystem::create_directories(collection);
  // A relative target counts from the folder the link is in; three steps up from
  // calendars/acct/linked is the data folder.
  std::filesystem::create_symlink("../../../elsewhere/real.ics", collection + "/item.ics");
  Helper helper(data.path());
  ASSERT_TRUE(helper.ready);

  Json events = helper.ask({{"cmd", "calendarEvents"}});
  ASSERT_EQ(events["events"].size(), 1u) << events;
  const Json id = events["events"][0]["id"];
  Json set = helper.ask({{"cmd", "calendarSetNotes"}, {"id", id}, {"previous", "before"}, {"notes", "after"}});
  EXPECT_EQ(set["ok"], true) << set;
  // Saving by renaming a new file over item.ics would leave a plain file here and the old notes in
  // the target.
  EXPECT_TRUE(std::filesystem::is_symlink(collection + "/item.ics"));
  EXPECT_EQ(std::filesystem::read_symlink(collection + "/item.ics"), "../../../elsewhere/real.ics");
  EXPECT_NE(testing::readText(target).find("DESCRIPTION:after"), std::string::npos);
  EXPECT_EQ(helper.ask({{"cmd", "calendarEventNotes"}, {"id", id}})["notes"], "after");
}

TEST(CalendarFolders, TheSharedCorpusAsOneCollection) {
  const std::string corpus = std::string(ORLIN_SOURCE_DIR) + "/../shared/ics-corpus";
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no iCalendar corpus at " << corpus;
  TempDir data;
  const std::string folder = data.path() + "/calendars/corpus/all";
  std::filesystem::create_directories(folder);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".ics") continue;
    std::string name = std::filesystem::relative(entry.path(), corpus).string();
    // Items lie directly in the collection folder, so a nested "a/b.ics" is linked as "a_b.ics".
    std::replace(name.begin(), name.end(), '/', '_');
    std::filesystem::create_symlink(entry.path(), folder + "/" + name);
  }
  Helper helper(data.path());
  ASSERT_TRUE(helper.ready);
  const Json reply = helper.ask({{"cmd", "calendarEvents"}, {"from", 0}, {"to", 4102444800000.0}, {"limit", 100000}});
  ASSERT_TRUE(reply.contains("events")) << helper.process.stderrText();
  const Json& events = reply["events"];
  EXPECT_GT(events.size(), 100u);
  std::set<std::string> ids;
  for (const auto& e : events) {
    // Events must have the same number of fields whatever their source item leaves out.
    EXPECT_EQ(e.size(), 15u) << e.dump();
    // Covers repeated occurrences as well as files that share a UID.
    EXPECT_TRUE(ids.insert(e["id"].get<std::string>()).second) << "duplicate id " << e["id"];
  }
  EXPECT_EQ(helper.ask({{"cmd", "calendarStatus"}})["status"], "fullAccess");
}

}  // namespace
}  // namespace orlin
