// Helpers for the calendar tests: a temporary vdir root with accounts, collections and items.
#pragma once

#include "calendar/atomic_file.h"
#include "tests/support/child_process.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orlin::testing {

// Makes calendar folders and iCalendar text for the tests and reads files back. writeText creates
// the folders on the way to a file, and CalendarRoot builds on it to lay out account, collection
// and item below one temporary root. Times are milliseconds since 1970 in UTC, so results of utcMs
// can go straight into eventIcs. An unreadable file is not an error: here it gives empty text, in
// readText a visible marker.
inline std::string fixture(const std::string& name) {
  auto bytes = files::read(std::string(ORLIN_SOURCE_DIR) + "/tests/calendar/fixtures/" + name);
  return bytes.value_or("");
}

inline void writeText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // Binary mode keeps the \r\n line ends as given, and the temporary stream closes before the
  // function returns.
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const std::string& path) { return files::read(path).value_or("<missing>"); }

// Milliseconds since 1970 of a UTC wall time.
inline double utcMs(int year, int month, int day, int hour = 0, int minute = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  // timegm reads the fields as UTC, so a LocalZone in force does not shift the result.
  return static_cast<double>(timegm(&tm)) * 1000.0;
}

// Runs the test in a fixed local time zone and restores the previous one.
class LocalZone {
 public:
  // Changes the whole process, so objects must be nested, not overlapped. The old value is copied
  // first, because setenv may invalidate the pointer from getenv.
  explicit LocalZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old, hadPrevious_ = true;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~LocalZone() {
    if (hadPrevious_) ::setenv("TZ", previous_.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::string previous_;
  // Tells an unset TZ from an empty one, which are restored differently.
  bool hadPrevious_ = false;
};

// A calendar root in a temporary folder.
class CalendarRoot {
 public:
  std::string path() const { return dir_.path() + "/calendars"; }
  std::string collection(const std::string& account, const std::string& name) const {
    const std::string folder = path() + "/" + account + "/" + name;
    std::filesystem::create_directories(folder);
    return folder;
  }
  void meta(const std::string& folder, const std::string& file, const std::string& value) const {
    writeText(folder + "/" + file, value);
  }
  std::string item(const std::string& folder, const std::string& name, const std::string& ics) const {
    writeText(folder + "/" + name, ics);
    return folder + "/" + name;
  }
  // Every file name in a folder (hidden ones included), sorted.
  static std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  TempDir dir_;
};

// A one-event calendar file.
inline std::string eventIcs(const std::string& uid, double startMs, double endMs, const std::string& extra = "") {
  auto stamp = [](double ms) {
    // Drops the milliseconds: 1500 becomes 19700101T000001Z.
    const time_t t = static_cast<time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char out[32];
    std::strftime(out, sizeof out, "%Y%m%dT%H%M%SZ", &tm);
    return std::string(out);
  };
  // The uid is also the title. Text in extra goes in unescaped and must end in \r\n, or END:VEVENT
  // would join its last line.
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
         "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + stamp(startMs) + "\r\nDTEND:" + stamp(endMs) +
         "\r\nSUMMARY:" + uid + "\r\n" + extra + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

}  // namespace orlin::testing
