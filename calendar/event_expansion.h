// Turns the VEVENT components of one parsed iCalendar file into occurrences in a time range:
// repeating events (RRULE, RDATE, EXDATE) are expanded, and RECURRENCE-ID overrides replace the
// occurrence they name. Times with a TZID use the file's VTIMEZONE (or the system's zone of
// that name), UTC times are absolute, and floating times and all-day dates are in the local
// time zone.
#pragma once

#include <libical/ical.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace orlin {

struct Occurrence {
  icalcomponent* component = nullptr;  // the VEVENT whose properties describe it
  icaltimetype start{};
  double startMs = 0;
  double endMs = 0;
  double originalStartMs = 0;  // the start before any override moved it
  bool allDay = false;
  bool repeating = false;
  int masterIndex = 0;  // which of the file's series with this UID (0 for the first)
};

// A rule is followed for at most this many steps per request, counted from just before the
// range asked for (or from the series' start for rules with COUNT, which cannot be entered in
// the middle), and a series gives at most this many occurrences.
inline constexpr int kMaxRecurrenceSteps = 100000;

// What one request may spend on repeating events, all the files it reads together, so that no
// file (an invitation anyone can send) holds the helper: rule steps and occurrences for the whole
// request, and for each file the same step cap as for one rule and a bound in time.
struct ExpansionBudget {
  static constexpr long long kRequestSteps = 1000000;
  static constexpr size_t kRequestOccurrences = 100000;
  static constexpr long long kFileSteps = kMaxRecurrenceSteps;
  static constexpr std::chrono::milliseconds kFileTime{100};

  long long steps = kRequestSteps;
  size_t occurrences = kRequestOccurrences;
  long long fileSteps = kFileSteps;
  std::chrono::milliseconds fileTime = kFileTime;
  // Set when a bound cut a file's expansion short (its occurrences are then incomplete).
  bool cutShort = false;
};

// The occurrences that overlap [fromMs, toMs), earliest first; each series gives at most
// `perSeries` of them (its earliest). The work is taken from `budget`; without one, a budget of
// its own for this file alone.
std::vector<Occurrence> expandEvents(icalcomponent* calendar, double fromMs, double toMs,
                                     size_t perSeries = kMaxRecurrenceSteps, ExpansionBudget* budget = nullptr);

// Removes the VTIMEZONE blocks whose rules repeat more often than yearly or monthly: expanding
// them costs time and memory without bound. Their TZIDs are then read as zone names.
void dropRunawayTimezones(icalcomponent* calendar);

// The value of a date or date-time property, with its TZID resolved against the file.
icaltimetype propertyTime(icalproperty* property, icalcomponent* calendar);
// Milliseconds since 1970 of a resolved time.
double toMs(const icaltimetype& t);

// The start of the series `master` whose instant is `startMs`, in the master's own form
// (same zone, date or date-time); none when the series has no such occurrence.
std::optional<icaltimetype> seriesStartAt(icalcomponent* calendar, icalcomponent* master, double startMs);

// True when the VEVENT carries RRULE or RDATE.
bool isRepeating(icalcomponent* event);

}  // namespace orlin
