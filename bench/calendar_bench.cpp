// Reading a calendar folder the size of a busy user's, and the text rules on long notes.
#include "calendar/link_finder.h"
#include "calendar/unicode_text.h"
#include "calendar/vdir_store.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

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
    char pattern[] = "/tmp/orlin-calendar-bench-XXXXXX";
    root_ = mkdtemp(pattern);
    const std::string folder = root_ + "/account/calendar";
    std::filesystem::create_directories(folder);
    const time_t start = 1767225600;  // 2026-01-01
    for (int i = 0; i < singles + 20; ++i) {
      const bool series = i < 20;
      const time_t at = series ? 1577869200 + i * 3600 : start + (i * 7919L % 365) * 86400 + 9 * 3600;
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
  orlin::VdirStore store(sample.root());
  const double from = 1773014400000.0;  // 2026-03-09
  for (auto _ : state) {
    auto events = store.events(from, from + 172800000.0, {"account/calendar"});
    benchmark::DoNotOptimize(events);
  }
  state.SetItemsProcessed(state.iterations() * (state.range(0) + 20));
}
BENCHMARK(BM_EventsOfTwoDays)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_LinksInLongNotes(benchmark::State& state) {
  std::string notes;
  while (notes.size() < 4000) notes += "Discussed the plan, see https://example.com/doc?id=42 and www.example.org. ";
  for (auto _ : state) benchmark::DoNotOptimize(orlin::findWebLinks(notes));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(notes.size()));
}
BENCHMARK(BM_LinksInLongNotes);

void BM_FirstGraphemesOfLongNotes(benchmark::State& state) {
  std::string notes;
  while (notes.size() < 20000) notes += "Caf\xC3\xA9 e\xCC\x81 \xF0\x9F\x91\x8D notes. ";
  for (auto _ : state) benchmark::DoNotOptimize(orlin::unicode::firstGraphemes(notes, 4000));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(notes.size()));
}
BENCHMARK(BM_FirstGraphemesOfLongNotes);

}  // namespace
