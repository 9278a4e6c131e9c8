// Reading a calendar folder the size of a busy user's, and the text rules on long notes.
#include "calendar/link_finder.h"
#include "calendar/unicode_text.h"
#include "calendar/vdir_store.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

// Formats in UTC, which the trailing Z declares, so the files do not depend on the machine's time
// zone: 1767225600 becomes 20260101T000000Z.
std::string stamp(time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y%m%dT%H%M%SZ", &tm);
  return out;
}

// A root with `singles` one-off events spread over a year and 20 weekly series since 2020.
class SampleStore {
 public:
  explicit SampleStore(int singles) {
    // mkdtemp writes the chosen name into its argument, so the pattern has to be a writable array
    // and not a string literal.
    char pattern[] = "/tmp/orlin-calendar-bench-XXXXXX";
    root_ = mkdtemp(pattern);
    const std::string folder = root_ + "/account/calendar";
    std::filesystem::create_directories(folder);
    const time_t start = 1767225600;  // 2026-01-01
    for (int i = 0; i < singles + 20; ++i) {
      const bool series = i < 20;
      // Series start an hour apart from 09:00 UTC on 1 January 2020. Single events fall at 09:00
      // on a day picked by the index: i = 20 gives 158380 % 365 = 335, which is 2 December 2026.
      // As 7919 and 365 share no factor, 365 indices in a row hit each day of the year once.
      const time_t at = series ? 1577869200 + i * 3600 : start + (i * 7919L % 365) * 86400 + 9 * 3600;
      // The stream is a temporary, so the file is flushed and closed at the end of this statement,
      // before a store can read it.
      std::ofstream(folder + "/" + std::to_string(i) + ".ics")
          << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:event-" << i << "\r\nDTSTAMP:20260101T000000Z\r\n"
          << "DTSTART:" << stamp(at) << "\r\nDTEND:" << stamp(at + 1800) << "\r\n"
          << (series ? "RRULE:FREQ=WEEKLY\r\n" : "")
          << "SUMMARY:Event " << i << "\r\nDESCRIPTION:Notes with a link https://example.com/" << i
          << "\r\nATTENDEE;CN=A;PARTSTAT=ACCEPTED:mailto:a@example.com\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    }
  }
  ~SampleStore() { std::filesystem::remove_all(root_); }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

void BM_EventsOfTwoDays(benchmark::State& state) {
  SampleStore sample(static_cast<int>(state.range(0)));
  // One store serves all iterations, so only the first can meet files this store has not read
  // before.
  orlin::VdirStore store(sample.root());
  const double from = 1773014400000.0;  // 2026-03-09
  for (auto _ : state) {
    // The range is in milliseconds, unlike the seconds used to write the files: 172800000 is 48
    // hours.
    auto events = store.events(from, from + 172800000.0, {"account/calendar"});
    benchmark::DoNotOptimize(events);
  }
  // Items are files in the folder, not events returned: with an argument of 100, each iteration
  // counts 120.
  state.SetItemsProcessed(state.iterations() * (state.range(0) + 20));
}
BENCHMARK(BM_EventsOfTwoDays)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// A hostile collection: a FIFO, a 60 MB item, an hourly rule started 105,000 hours ago and
// 100 secondly rules started 20 years ago. Each iteration is a fresh store (nothing cached),
// then a second read (parsed files reused).
class HostileStore {
 public:
  HostileStore() {
    char pattern[] = "/tmp/orlin-calendar-bench-XXXXXX";
    root_ = mkdtemp(pattern);
    const std::string folder = root_ + "/account/hostile";
    std::filesystem::create_directories(folder);
    // Nothing ever writes to this FIFO, so a plain blocking open for reading would wait forever
    // and hang the benchmark.
    mkfifo((folder + "/x.ics").c_str(), 0600);
    std::ofstream(folder + "/huge.ics") << "BEGIN:VCALENDAR\r\n";
    // Extending the closed file fills it with zero bytes up to 62914560, without this code having
    // to write them.
    std::filesystem::resize_file(folder + "/huge.ics", 60u << 20);
    const time_t now = time(nullptr);
    // The start is rounded down to a full hour, and 105000 hours is about 12 years that the rule
    // covers before the range read.
    write(folder + "/hourly.ics", "hourly", now / 3600 * 3600 - 105000L * 3600, "HOURLY");
    // Each secondly rule has some 630 million occurrences before now (20 * 365 * 86400), and the
    // starts are staggered by one second.
    for (int i = 0; i < 100; ++i)
      write(folder + "/secondly-" + std::to_string(i) + ".ics", "secondly-" + std::to_string(i),
            now - 20L * 365 * 86400 + i, "SECONDLY");
  }
  ~HostileStore() { std::filesystem::remove_all(root_); }
  const std::string& root() const { return root_; }

 private:
  // The event lasts one second, so the occurrences of a secondly rule touch without overlapping.
  static void write(const std::string& path, const std::string& uid, time_t start, const char* freq) {
    std::ofstream(path) << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:" << uid
                        << "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" << stamp(start) << "\r\nDTEND:"
                        << stamp(start + 1) << "\r\nRRULE:FREQ=" << freq << "\r\nSUMMARY:" << uid
                        << "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  }
  std::string root_;
};

void BM_HostileCollectionFirstRead(benchmark::State& state) {
  HostileStore sample;
  const double from = static_cast<double>(time(nullptr)) * 1000;
  for (auto _ : state) {
    // Building the store inside the loop is what makes each iteration a first read; the files
    // themselves are made once, outside the timing.
    orlin::VdirStore store(sample.root());
    // The limit of 300 matters here: over 48 hours the 100 secondly rules alone describe about 17
    // million occurrences.
    auto events = store.events(from, from + 172800000.0, {"account/hostile"}, 300);
    benchmark::DoNotOptimize(events);
  }
}
BENCHMARK(BM_HostileCollectionFirstRead)->Unit(benchmark::kMillisecond);

void BM_HostileCollectionRepeatedRead(benchmark::State& state) {
  HostileStore sample;
  const double from = static_cast<double>(time(nullptr)) * 1000;
  // Here the store outlives the iterations, so all but the first measure a repeated read.
  orlin::VdirStore store(sample.root());
  for (auto _ : state) {
    auto events = store.events(from, from + 172800000.0, {"account/hostile"}, 300);
    benchmark::DoNotOptimize(events);
  }
}
BENCHMARK(BM_HostileCollectionRepeatedRead)->Unit(benchmark::kMillisecond);

// One item whose DESCRIPTION is a single unfolded line of `range(0)` KiB, read by a fresh store.
void BM_ItemWithOneLongLine(benchmark::State& state) {
  char pattern[] = "/tmp/orlin-calendar-bench-XXXXXX";
  const std::string root = mkdtemp(pattern);
  const std::string folder = root + "/account/calendar";
  std::filesystem::create_directories(folder);
  const time_t now = time(nullptr);
  // The start lies a minute after the beginning of the range read below, so the event falls inside
  // it.
  std::ofstream(folder + "/long.ics") << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:long\r\nDTSTART:"
                                      << stamp(now + 60) << "\r\nDESCRIPTION:"
                                      << std::string(static_cast<size_t>(state.range(0)) * 1024, 'a')
                                      << "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  const double from = static_cast<double>(now) * 1000;
  for (auto _ : state) {
    orlin::VdirStore store(root);
    auto events = store.events(from, from + 172800000.0, {"account/calendar"}, 300);
    benchmark::DoNotOptimize(events);
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_ItemWithOneLongLine)->Arg(1024)->Arg(2000)->Unit(benchmark::kMillisecond);

// The shared real-world corpus as one collection, 1970 to 2100, as "calendarEvents" reads it
// (limit 300) and with no limit; a fresh store each time.
void BM_CorpusFrom1970To2100(benchmark::State& state) {
  const std::string corpus = std::string(ORLIN_SOURCE_DIR) + "/../shared/ics-corpus";
  // This check comes before the temporary directory is made, so the early return leaves nothing to
  // remove.
  if (!std::filesystem::is_directory(corpus)) {
    state.SkipWithError("no corpus");
    return;
  }
  char pattern[] = "/tmp/orlin-calendar-bench-XXXXXX";
  const std::string root = mkdtemp(pattern);
  const std::string folder = root + "/corpus/all";
  std::filesystem::create_directories(folder);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".ics") continue;
    std::string name = std::filesystem::relative(entry.path(), corpus).string();
    // Flattening the relative path keeps files of the same name in different subfolders apart:
    // a/x.ics and b/x.ics become a_x.ics and b_x.ics.
    std::replace(name.begin(), name.end(), '/', '_');
    // The link stores its target as given, so ORLIN_SOURCE_DIR has to be absolute; a relative path
    // would be resolved from the temporary folder.
    std::filesystem::create_symlink(entry.path(), folder + "/" + name);
  }
  // An argument of 0 stands for no limit.
  const size_t limit = state.range(0) ? static_cast<size_t>(state.range(0)) : SIZE_MAX;
  size_t count = 0;
  for (auto _ : state) {
    orlin::VdirStore store(root);
    auto events = store.events(0, 4102444800000.0, {"corpus/all"}, limit);
    count = events.size();
    benchmark::DoNotOptimize(events);
  }
  // The counter shows the number of events in the last iteration, so a change in what is read is
  // visible beside the time.
  state.counters["events"] = static_cast<double>(count);
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_CorpusFrom1970To2100)->Arg(300)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_LinksInLongNotes(benchmark::State& state) {
  std::string notes;
  while (notes.size() < 4000) notes += "Discussed the plan, see https://example.com/doc?id=42 and www.example.org. ";
  for (auto _ : state) benchmark::DoNotOptimize(orlin::findWebLinks(notes));
  // The text is 54 copies of a 75-byte sentence, 4050 bytes in all.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(notes.size()));
}
BENCHMARK(BM_LinksInLongNotes);

void BM_FirstGraphemesOfLongNotes(benchmark::State& state) {
  std::string notes;
  while (notes.size() < 20000) notes += "Caf\xC3\xA9 e\xCC\x81 \xF0\x9F\x91\x8D notes. ";
  // Each 22-byte copy holds 16 graphemes, as the accented letters and the emoji take several bytes
  // each. The 4000th grapheme therefore ends at byte 5500 of 20020, and the text is really cut.
  for (auto _ : state) benchmark::DoNotOptimize(orlin::unicode::firstGraphemes(notes, 4000));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(notes.size()));
}
BENCHMARK(BM_FirstGraphemesOfLongNotes);

}  // namespace
