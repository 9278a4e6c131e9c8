// The calendar store on real-world iCalendar files written by others (exports of Google,
// Exchange, Apple and Thunderbird calendars, time zone and recurrence edge cases), kept outside
// the project in shared/ics-corpus.
#include "calendar/calendars.h"
#include "calendar/ics_text.h"
#include "calendar/vdir_store.h"
#include "tests/calendar/calendar_test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace orlin {
namespace {

using testing::CalendarRoot;
using testing::LocalZone;
using testing::utcMs;

const double kFrom1970 = 0;
const double kTo2100 = utcMs(2100, 1, 1);

std::string corpusDir() { return std::string(ORLIN_SOURCE_DIR) + "/../shared/ics-corpus"; }

// Every .ics file of the corpus, by its path inside it.
std::map<std::string, std::string> corpusFiles() {
  std::map<std::string, std::string> out;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(corpusDir(), error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file() || it->path().extension() != ".ics") continue;
    out[std::filesystem::relative(it->path(), corpusDir()).string()] = it->path().string();
  }
  return out;
}

// A file name for a corpus path inside one flat collection.
std::string flatName(std::string relative) {
  std::replace(relative.begin(), relative.end(), '/', '_');
  return relative;
}

class CorpusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files = corpusFiles();
    if (files.empty()) GTEST_SKIP() << "no iCalendar corpus at " << corpusDir();
  }
  LocalZone zone{"UTC"};
  std::map<std::string, std::string> files;
};

// The whole corpus linked into one collection.
class WholeCorpus : public CorpusTest {
 protected:
  void SetUp() override {
    CorpusTest::SetUp();
    if (IsSkipped()) return;
    folder = root.collection("corpus", "all");
    for (const auto& [relative, path] : files) std::filesystem::create_symlink(path, folder + "/" + flatName(relative));
  }
  std::vector<CalendarEvent> eventsOf(const std::string& relative, double from = kFrom1970, double to = kTo2100) {
    std::vector<CalendarEvent> out;
    for (auto& e : store.events(from, to, {"corpus/all"}))
      if (e.file == folder + "/" + flatName(relative)) out.push_back(std::move(e));
    return out;
  }
  CalendarRoot root;
  std::string folder;
  VdirStore store{root.path()};
};

TEST_F(WholeCorpus, EveryEventHasTheFifteenKeysAndItsOwnId) {
  const auto events = store.events(kFrom1970, kTo2100, {"corpus/all"});
  EXPECT_GT(events.size(), 100u);
  std::set<std::string> ids;
  const std::set<std::string> keys = {"id",    "uid",      "calendarId", "title",     "start",
                                      "end",   "allDay",   "cancelled",  "location",  "url",
                                      "notes", "links",    "attendees",  "organizer", "myStatus"};
  for (const auto& e : events) {
    const Json json = Calendars::json(e);
    std::set<std::string> present;
    for (const auto& [key, value] : json.items()) present.insert(key);
    EXPECT_EQ(present, keys) << e.file;
    EXPECT_LE(json["start"].get<double>(), json["end"].get<double>()) << e.file;
    EXPECT_TRUE(ids.insert(json["id"].get<std::string>()).second) << "duplicate id " << json["id"] << " in " << e.file;
  }
}

TEST_F(WholeCorpus, ReadsEventsAsTheStandardGivesThem) {
  const std::string calendars = "src/icalendar/tests/calendars/";
  auto startingAt = [](const std::vector<CalendarEvent>& events, double ms) -> std::optional<CalendarEvent> {
    for (const auto& e : events)
      if (e.startMs == ms) return e;
    return std::nullopt;
  };
  // An extra date given as a period lasts as the period says.
  auto rfc7265 = startingAt(eventsOf(calendars + "rfc_7265_appendix_example_2_ical.ics"), utcMs(2006, 1, 2, 20));
  ASSERT_TRUE(rfc7265);
  EXPECT_EQ(rfc7265->endMs - rfc7265->startMs, 2 * 3600000.0);
  const auto periods = eventsOf(calendars + "issue_1426.ics");
  auto longPeriod = startingAt(periods, utcMs(1997, 1, 1, 18));
  auto shortPeriod = startingAt(periods, utcMs(1997, 9, 1, 18));
  ASSERT_TRUE(longPeriod && shortPeriod);
  EXPECT_EQ(longPeriod->endMs, utcMs(1997, 1, 2, 7));
  EXPECT_EQ(shortPeriod->endMs - shortPeriod->startMs, 5.5 * 3600000.0);

  // An Exchange exception date with a time zone cancels that day of an all-day series.
  std::vector<double> starts;
  for (const auto& e : eventsOf(calendars + "alarm_outlook_closed.ics"))
    if (e.uid == "111") starts.push_back(e.startMs);
  EXPECT_EQ(starts, std::vector<double>{utcMs(2024, 7, 1)});

  // Known zone names without their VTIMEZONE, behind globally unique prefixes.
  std::map<std::string, double> byUid;
  for (const auto& e : eventsOf(calendars + "issue_313_globally_unique_tzid.ics")) byUid[e.uid] = e.startMs;
  EXPECT_EQ(byUid["mozilla-lightning@issue-313"], utcMs(2020, 4, 26, 18));
  EXPECT_EQ(byUid["libical-evolution@issue-313"], utcMs(2020, 4, 26, 12));

  // Further VEVENTs with the same UID and no RECURRENCE-ID are events of their own.
  const auto tutorial = eventsOf("docs/tutorials/example.ics");
  EXPECT_GE(tutorial.size(), 2u);
  std::set<std::string> keysOfTutorial;
  for (const auto& e : tutorial) keysOfTutorial.insert(Calendars::eventIdentifier(e));
  EXPECT_EQ(keysOfTutorial.size(), tutorial.size());
}

TEST_F(WholeCorpus, ATimeZoneRepeatingEverySecondDoesNotStallTheRead) {
  const auto events = eventsOf("src/icalendar/tests/calendars/pr_2047_vtimezone_secondly_rrule_ical.ics");
  EXPECT_FALSE(events.empty());
}

// The byte ranges where two texts differ, widened to whole lines.
struct Difference {
  std::string removed, added;
};
Difference differenceOf(const std::string& a, const std::string& b) {
  size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
    ++suffix;
  // Back to the start of the line and on to the end of it.
  while (prefix > 0 && a[prefix - 1] != '\n') --prefix;
  while (suffix > 0 && a[a.size() - suffix] != '\n' && a[a.size() - suffix - 1] != '\n') --suffix;
  if (suffix > 0 && a[a.size() - suffix] == '\n') --suffix;
  return {a.substr(prefix, a.size() - prefix - suffix), b.substr(prefix, b.size() - prefix - suffix)};
}

bool onlyDescriptions(const std::string& text) {
  for (const auto& line : ics_text::lines(text))
    if (ics_text::nameOf(line.text) != "DESCRIPTION") return false;
  return true;
}

// An override block: a VEVENT with a RECURRENCE-ID.
bool isOverrideBlock(const std::string& text) {
  const auto lines = ics_text::lines(text);
  if (lines.size() < 3 || lines.front().text != "BEGIN:VEVENT" || lines.back().text != "END:VEVENT") return false;
  return std::any_of(lines.begin(), lines.end(),
                     [](const ics_text::Line& l) { return ics_text::nameOf(l.text) == "RECURRENCE-ID"; });
}

// True when `after` is `before` with one override block inserted at the start of a line.
bool addsOneOverride(const std::string& before, const std::string& after) {
  if (after.size() <= before.size()) return false;
  const size_t length = after.size() - before.size();
  for (size_t at = 0; at <= before.size(); at = before.find('\n', at) == std::string::npos ? before.size() + 1
                                                                                          : before.find('\n', at) + 1) {
    if (after.compare(0, at, before, 0, at) == 0 && after.compare(at + length, std::string::npos, before, at) == 0 &&
        isOverrideBlock(after.substr(at, length)))
      return true;
  }
  return false;
}

TEST_F(CorpusTest, ANotesWriteChangesOnlyThatEventsNotes) {
  const std::string notes = "Decided: ship it; budget, later\\n\nSecond line — über ✓ https://example.com/plan";
  int written = 0;
  for (const auto& [relative, path] : files) {
    CalendarRoot root;
    const std::string folder = root.collection("copy", "calendar");
    const std::string file = folder + "/" + flatName(relative);
    std::filesystem::copy_file(path, file);
    VdirStore store(root.path());
    auto events = store.events(kFrom1970, kTo2100, {"copy/calendar"}, 1);
    if (events.empty()) continue;
    const CalendarEvent event = events.front();
    const std::string before = testing::readText(file);
    Result<bool> saved = store.setNotes(event, notes, event.notes.value_or(""));
    ASSERT_TRUE(saved) << relative << ": " << saved.error().description;
    ++written;
    const std::string after = testing::readText(file);
    const Difference d = differenceOf(before, after);
    if (!addsOneOverride(before, after)) {
      EXPECT_TRUE(onlyDescriptions(d.removed)) << relative << " lost:\n" << d.removed;
      EXPECT_TRUE(onlyDescriptions(d.added)) << relative << " gained:\n" << d.added;
    }

    // The notes read back, on the same occurrence.
    bool found = false;
    for (const auto& e : store.events(event.startMs - 1000, event.startMs + 1000, {"copy/calendar"}))
      if (Calendars::eventIdentifier(e) == Calendars::eventIdentifier(event)) {
        EXPECT_EQ(e.notes.value_or(""), notes) << relative;
        found = true;
      }
    EXPECT_TRUE(found) << relative;
  }
  EXPECT_GT(written, 40);
}

}  // namespace
}  // namespace orlin
