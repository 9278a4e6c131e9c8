#include "calendar/event_expansion.h"

#include <unicode/ucal.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <set>
#include <string>

namespace orlin {

namespace {

icaltimezone* builtinZone(const std::string& id) {
  if (icaltimezone* zone = icaltimezone_get_builtin_timezone_from_tzid(id.c_str())) return zone;
  return icaltimezone_get_builtin_timezone(id.c_str());
}

// A zone known by name when the file carries no VTIMEZONE for it: an Olson name, one behind a
// globally unique prefix ("/mozilla.org/20070129_1/America/New_York"), or a Windows name.
icaltimezone* knownZone(const std::string& id) {
  if (icaltimezone* zone = builtinZone(id)) return zone;
  if (!id.empty() && id[0] == '/') {
    for (size_t slash = id.find('/', 1); slash != std::string::npos; slash = id.find('/', slash + 1))
      if (icaltimezone* zone = builtinZone(id.substr(slash + 1))) return zone;
  }
  if (id.size() < 100) {
    UChar windowsId[100];
    for (size_t i = 0; i < id.size(); ++i) windowsId[i] = static_cast<unsigned char>(id[i]);
    UChar olson[100];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucal_getTimeZoneIDForWindowsID(windowsId, static_cast<int32_t>(id.size()), nullptr,
                                                          olson, 100, &status);
    if (U_SUCCESS(status) && length > 0 && length < 100) {
      std::string name;
      for (int32_t i = 0; i < length; ++i) name += static_cast<char>(olson[i] < 0x80 ? olson[i] : '?');
      return builtinZone(name);
    }
  }
  return nullptr;
}

icaltimezone* zoneOf(icalproperty* property, icalcomponent* calendar) {
  icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
  if (!tzid) return nullptr;
  const char* id = icalparameter_get_tzid(tzid);
  if (!id || !*id) return nullptr;
  if (icaltimezone* zone = icalcomponent_get_timezone(calendar, id)) return zone;
  return knownZone(id);
}

icaltimetype withZone(icaltimetype t, icaltimezone* zone) {
  if (!t.is_date && !icaltime_is_utc(t) && zone) t.zone = zone;
  return t;
}

long long civilDays(const icaltimetype& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  return static_cast<long long>(timegm(&tm)) / 86400;
}

// How long each occurrence of an event lasts.
struct Span {
  bool allDay = false;
  int days = 0;           // all-day events
  double durationMs = 0;  // timed events
};

Span spanOf(icalcomponent* event, icalcomponent* calendar, const icaltimetype& start) {
  Span span;
  span.allDay = start.is_date;
  if (icalproperty* dtend = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
    icaltimetype end = propertyTime(dtend, calendar);
    if (span.allDay) {
      span.days = static_cast<int>(std::max(0LL, civilDays(end) - civilDays(start)));
    } else {
      span.durationMs = std::max(0.0, toMs(end) - toMs(start));
    }
  } else if (icalproperty* duration = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
    icaldurationtype d = icalproperty_get_duration(duration);
    if (span.allDay) {
      span.days = std::max(0, static_cast<int>(d.days + 7 * d.weeks));
    } else {
      span.durationMs = std::max(0.0, icaldurationtype_as_int(d) * 1000.0);
    }
  }
  // An all-day event lasts at least its day (also when its end repeats its start).
  if (span.allDay && span.days < 1) span.days = 1;
  return span;
}

double endOf(const icaltimetype& start, double startMs, const Span& span) {
  if (!span.allDay) return startMs + span.durationMs;
  icaltimetype end = start;
  icaltime_adjust(&end, span.days, 0, 0, 0);
  return toMs(end);
}

bool overlaps(double startMs, double endMs, double rangeFromMs, double rangeToMs) {
  if (startMs >= rangeToMs) return false;
  return endMs > rangeFromMs || (endMs == startMs && startMs >= rangeFromMs);
}

std::string uidOf(icalcomponent* event) {
  const char* uid = icalcomponent_get_uid(event);
  return uid ? uid : "";
}

// One start of a series; an extra date given as a period brings its own length.
struct SeriesStart {
  icaltimetype time{};
  std::optional<double> durationMs;
};

// The time `ms` in the form of `like`: a date, a time in its zone, or a floating local time.
icaltimetype sameForm(const icaltimetype& like, double ms) {
  const time_t seconds = static_cast<time_t>(std::floor(ms / 1000));
  icaltimetype t = icaltime_null_time();
  if (!like.is_date && like.zone) {
    t = icaltime_from_timet_with_zone(seconds, 0, const_cast<icaltimezone*>(like.zone));
    t.zone = like.zone;
    return t;
  }
  std::tm local{};
  localtime_r(&seconds, &local);
  t.year = local.tm_year + 1900, t.month = local.tm_mon + 1, t.day = local.tm_mday;
  if (like.is_date) {
    t.is_date = 1;
  } else {
    t.hour = local.tm_hour, t.minute = local.tm_min, t.second = local.tm_sec;
  }
  return t;
}

icaltimetype dateOf(const icaltimetype& t) {
  icaltimetype d = icaltime_null_date();
  d.year = t.year, d.month = t.month, d.day = t.day;
  return d;
}

// The part of a budget one file may use: its steps and its time, checked as the rules are followed.
class FileAllowance {
 public:
  explicit FileAllowance(ExpansionBudget& budget)
      : budget_(budget),
        steps_(std::min(budget.steps, budget.fileSteps)),
        deadline_(std::chrono::steady_clock::now() + budget.fileTime) {}
  // Takes one rule step; false (and the budget marked) once the file has used its share.
  bool step() {
    if (spent_) return false;
    if (steps_ <= 0 || ((++taken_ & 255) == 0 && std::chrono::steady_clock::now() > deadline_)) {
      spent_ = true;
      budget_.cutShort = true;
      return false;
    }
    --steps_;
    --budget_.steps;
    return true;
  }
  bool spent() const { return spent_; }

 private:
  ExpansionBudget& budget_;
  long long steps_;
  long long taken_ = 0;
  std::chrono::steady_clock::time_point deadline_;
  bool spent_ = false;
};

// The starts of a series before `untilMs` (RRULE, RDATE and DTSTART itself), without EXDATEs.
// Rule steps before `keepFromMs` are skipped where the rule allows it, and not kept; at most
// `maxKept` rule steps from `keepFromMs` on are kept.
std::map<double, SeriesStart> seriesStarts(icalcomponent* calendar, icalcomponent* master, double keepFromMs,
                                           double untilMs, size_t maxKept, FileAllowance& allowance) {
  std::map<double, SeriesStart> starts;
  icalproperty* dtstartProperty = icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY);
  if (!dtstartProperty) return starts;
  const icaltimetype dtstart = propertyTime(dtstartProperty, calendar);
  if (icaltime_is_null_time(dtstart)) return starts;
  icaltimezone* zone = dtstart.is_date ? nullptr : const_cast<icaltimezone*>(dtstart.zone);
  const double dtstartMs = toMs(dtstart);
  starts.emplace(dtstartMs, SeriesStart{dtstart, {}});

  for (icalproperty* rule = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY); rule;
       rule = icalcomponent_get_next_property(master, ICAL_RRULE_PROPERTY)) {
    icalrecurrencetype recurrence = icalproperty_get_rrule(rule);
    if (recurrence.freq == ICAL_NO_RECURRENCE) continue;
    icalrecur_iterator* it = icalrecur_iterator_new(recurrence, dtstart);
    if (!it) continue;
    // Enter the rule just before the range (a day early for dates, an hour for zoned or floating
    // times, so a change of UTC offset cannot skip an occurrence; UTC times have none), so its
    // cost follows the range asked. A step of a rule repeating every second costs libical some
    // 17 us: an hour's margin would be 3600 of them per series.
    const double margin = dtstart.is_date ? 86400000.0 : icaltime_is_utc(dtstart) ? 0.0 : 3600000.0;
    if (recurrence.count == 0 && keepFromMs - margin > dtstartMs &&
        !icalrecur_iterator_set_start(it, sameForm(dtstart, keepFromMs - margin))) {
      icalrecur_iterator_free(it);
      it = icalrecur_iterator_new(recurrence, dtstart);
      if (!it) continue;
    }
    size_t kept = 0;
    for (int step = 0; step < kMaxRecurrenceSteps && kept < maxKept && allowance.step(); ++step) {
      icaltimetype next = icalrecur_iterator_next(it);
      if (icaltime_is_null_time(next)) break;
      next = withZone(next, zone);
      const double ms = toMs(next);
      if (ms >= untilMs) break;
      if (ms < keepFromMs) continue;
      if (starts.emplace(ms, SeriesStart{next, {}}).second) ++kept;
    }
    icalrecur_iterator_free(it);
  }
  for (icalproperty* rdate = icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY); rdate;
       rdate = icalcomponent_get_next_property(master, ICAL_RDATE_PROPERTY)) {
    const icaldatetimeperiodtype value = icalproperty_get_rdate(rdate);
    icaltimezone* rdateZone = zoneOf(rdate, calendar);
    SeriesStart start;
    if (!icaltime_is_null_time(value.time)) {
      start.time = withZone(value.time, rdateZone);
    } else if (!icaltime_is_null_time(value.period.start)) {
      start.time = withZone(value.period.start, rdateZone);
      if (!icaltime_is_null_time(value.period.end)) {
        start.durationMs = std::max(0.0, toMs(withZone(value.period.end, rdateZone)) - toMs(start.time));
      } else {
        start.durationMs = std::max(0.0, icaldurationtype_as_int(value.period.duration) * 1000.0);
      }
    } else {
      continue;
    }
    if (dtstart.is_date && !start.time.is_date) start.time = dateOf(start.time);
    starts[toMs(start.time)] = start;
  }
  for (icalproperty* exdate = icalcomponent_get_first_property(master, ICAL_EXDATE_PROPERTY); exdate;
       exdate = icalcomponent_get_next_property(master, ICAL_EXDATE_PROPERTY)) {
    const icaltimetype excluded = propertyTime(exdate, calendar);
    if (icaltime_is_null_time(excluded)) continue;
    // An all-day series loses the day an exception names, whatever time and zone it gives.
    starts.erase(toMs(dtstart.is_date ? dateOf(excluded) : excluded));
  }
  return starts;
}

}  // namespace

icaltimetype propertyTime(icalproperty* property, icalcomponent* calendar) {
  icalvalue* value = icalproperty_get_value(property);
  if (!value) return icaltime_null_time();
  icaltimetype t;
  switch (icalvalue_isa(value)) {
    case ICAL_DATE_VALUE:
    case ICAL_DATETIME_VALUE:
    case ICAL_DATETIMEDATE_VALUE: t = icalvalue_get_datetime(value); break;
    case ICAL_DATETIMEPERIOD_VALUE: {
      icaldatetimeperiodtype dp = icalvalue_get_datetimeperiod(value);
      t = icaltime_is_null_time(dp.time) ? dp.period.start : dp.time;
      break;
    }
    default: return icaltime_null_time();
  }
  return withZone(t, zoneOf(property, calendar));
}

double toMs(const icaltimetype& t) {
  if (t.is_date || !t.zone) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    if (!t.is_date) {
      tm.tm_hour = t.hour;
      tm.tm_min = t.minute;
      tm.tm_sec = t.second;
    }
    tm.tm_isdst = -1;
    return static_cast<double>(std::mktime(&tm)) * 1000.0;
  }
  return static_cast<double>(icaltime_as_timet_with_zone(t, t.zone)) * 1000.0;
}

bool isRepeating(icalcomponent* event) {
  return icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY) ||
         icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY);
}

std::optional<icaltimetype> seriesStartAt(icalcomponent* calendar, icalcomponent* master, double startMs) {
  ExpansionBudget budget;
  FileAllowance allowance(budget);
  auto starts = seriesStarts(calendar, master, startMs, startMs + 1, 1, allowance);
  auto it = starts.find(startMs);
  if (it == starts.end()) return std::nullopt;
  return it->second.time;
}

void dropRunawayTimezones(icalcomponent* calendar) {
  std::vector<icalcomponent*> runaway;
  for (icalcomponent* zone = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT); zone;
       zone = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT)) {
    bool bad = false;
    for (icalcomponent* part = icalcomponent_get_first_component(zone, ICAL_ANY_COMPONENT); part && !bad;
         part = icalcomponent_get_next_component(zone, ICAL_ANY_COMPONENT))
      for (icalproperty* rule = icalcomponent_get_first_property(part, ICAL_RRULE_PROPERTY); rule && !bad;
           rule = icalcomponent_get_next_property(part, ICAL_RRULE_PROPERTY)) {
        const icalrecurrencetype_frequency freq = icalproperty_get_rrule(rule).freq;
        bad = freq != ICAL_YEARLY_RECURRENCE && freq != ICAL_MONTHLY_RECURRENCE && freq != ICAL_NO_RECURRENCE;
      }
    if (bad) runaway.push_back(zone);
  }
  for (icalcomponent* zone : runaway) {
    icalcomponent_remove_component(calendar, zone);
    icalcomponent_free(zone);
  }
}

std::vector<Occurrence> expandEvents(icalcomponent* calendar, double rangeFromMs, double rangeToMs,
                                     size_t perSeries, ExpansionBudget* budget) {
  ExpansionBudget ownBudget;
  if (!budget) budget = &ownBudget;
  FileAllowance allowance(*budget);
  // Every occurrence kept takes one from the request's share; none is kept once it is gone.
  auto takeOccurrence = [budget] {
    if (budget->occurrences == 0) {
      budget->cutShort = true;
      return false;
    }
    --budget->occurrences;
    return true;
  };
  std::vector<icalcomponent*> masters;
  std::map<std::string, std::vector<icalcomponent*>> overrides;
  for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
       event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
    if (!icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY)) continue;
    if (icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY)) {
      overrides[uidOf(event)].push_back(event);
    } else {
      masters.push_back(event);
    }
  }

  std::vector<Occurrence> out;
  std::map<std::string, int> mastersOfUid;
  for (icalcomponent* master : masters) {
    if (allowance.spent() || budget->occurrences == 0) {
      budget->cutShort = true;
      break;
    }
    // A second series with the same UID (and no RECURRENCE-ID) is an event of its own.
    const std::string uid = uidOf(master);
    const int masterIndex = mastersOfUid[uid]++;
    const icaltimetype dtstart =
        propertyTime(icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY), calendar);
    if (icaltime_is_null_time(dtstart)) continue;
    const Span span = spanOf(master, calendar, dtstart);
    const bool repeating = isRepeating(master);

    std::set<double> overridden;
    for (icalcomponent* o : overrides[uid]) {
      if (!allowance.step()) break;
      overridden.insert(toMs(propertyTime(icalcomponent_get_first_property(o, ICAL_RECURRENCEID_PROPERTY), calendar)));
    }

    const double longest = span.allDay ? (span.days + 1) * 86400000.0 : span.durationMs;
    const std::map<double, SeriesStart> starts =
        repeating ? seriesStarts(calendar, master, rangeFromMs - longest, rangeToMs, perSeries, allowance)
                  : std::map<double, SeriesStart>{{toMs(dtstart), SeriesStart{dtstart, {}}}};
    size_t given = 0;
    for (const auto& [startMs, start] : starts) {
      if (given >= perSeries) break;
      if (repeating && overridden.count(startMs)) continue;
      const double endMs = start.durationMs ? startMs + *start.durationMs : endOf(start.time, startMs, span);
      if (!overlaps(startMs, endMs, rangeFromMs, rangeToMs)) continue;
      if (!takeOccurrence()) break;
      out.push_back({master, start.time, startMs, endMs, startMs, span.allDay, repeating, masterIndex});
      ++given;
    }
  }
  for (auto& [uid, list] : overrides) {
    for (icalcomponent* o : list) {
      const icaltimetype start = propertyTime(icalcomponent_get_first_property(o, ICAL_DTSTART_PROPERTY), calendar);
      if (icaltime_is_null_time(start)) continue;
      const double startMs = toMs(start);
      const double endMs = endOf(start, startMs, spanOf(o, calendar, start));
      if (!overlaps(startMs, endMs, rangeFromMs, rangeToMs)) continue;
      if (!takeOccurrence()) break;
      const double originalMs =
          toMs(propertyTime(icalcomponent_get_first_property(o, ICAL_RECURRENCEID_PROPERTY), calendar));
      out.push_back({o, start, startMs, endMs, originalMs, start.is_date != 0, true, 0});
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Occurrence& a, const Occurrence& b) { return a.startMs < b.startMs; });
  return out;
}

}  // namespace orlin
