#include "calendar/event_expansion.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <set>
#include <string>

namespace orlin {

namespace {

icaltimezone* zoneOf(icalproperty* property, icalcomponent* calendar) {
  icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
  if (!tzid) return nullptr;
  const char* id = icalparameter_get_tzid(tzid);
  if (!id || !*id) return nullptr;
  if (icaltimezone* zone = icalcomponent_get_timezone(calendar, id)) return zone;
  if (icaltimezone* zone = icaltimezone_get_builtin_timezone_from_tzid(id)) return zone;
  return icaltimezone_get_builtin_timezone(id);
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
  } else if (span.allDay) {
    span.days = 1;
  }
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

// Every start of a series up to `untilMs` (RRULE, RDATE and DTSTART itself), without EXDATEs.
std::map<double, icaltimetype> seriesStarts(icalcomponent* calendar, icalcomponent* master, double untilMs) {
  std::map<double, icaltimetype> starts;
  icalproperty* dtstartProperty = icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY);
  if (!dtstartProperty) return starts;
  const icaltimetype dtstart = propertyTime(dtstartProperty, calendar);
  icaltimezone* zone = dtstart.is_date ? nullptr : const_cast<icaltimezone*>(dtstart.zone);
  starts.emplace(toMs(dtstart), dtstart);

  for (icalproperty* rule = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY); rule;
       rule = icalcomponent_get_next_property(master, ICAL_RRULE_PROPERTY)) {
    icalrecurrencetype recurrence = icalproperty_get_rrule(rule);
    icalrecur_iterator* it = icalrecur_iterator_new(recurrence, dtstart);
    if (!it) continue;
    for (int step = 0; step < kMaxRecurrenceSteps; ++step) {
      icaltimetype next = icalrecur_iterator_next(it);
      if (icaltime_is_null_time(next)) break;
      next = withZone(next, zone);
      const double ms = toMs(next);
      if (ms >= untilMs) break;
      starts.emplace(ms, next);
    }
    icalrecur_iterator_free(it);
  }
  for (icalproperty* rdate = icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY); rdate;
       rdate = icalcomponent_get_next_property(master, ICAL_RDATE_PROPERTY)) {
    icaldatetimeperiodtype value = icalproperty_get_rdate(rdate);
    icaltimetype t = icaltime_is_null_time(value.time) ? value.period.start : value.time;
    if (icaltime_is_null_time(t)) continue;
    t = withZone(t, zoneOf(rdate, calendar));
    starts.emplace(toMs(t), t);
  }
  for (icalproperty* exdate = icalcomponent_get_first_property(master, ICAL_EXDATE_PROPERTY); exdate;
       exdate = icalcomponent_get_next_property(master, ICAL_EXDATE_PROPERTY)) {
    starts.erase(toMs(propertyTime(exdate, calendar)));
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
  auto starts = seriesStarts(calendar, master, startMs + 1);
  auto it = starts.find(startMs);
  if (it == starts.end()) return std::nullopt;
  return it->second;
}

std::vector<Occurrence> expandEvents(icalcomponent* calendar, double rangeFromMs, double rangeToMs) {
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
  std::set<std::string> seenMasters;
  for (icalcomponent* master : masters) {
    const std::string uid = uidOf(master);
    if (!seenMasters.insert(uid).second) continue;  // a second master with the same UID is ignored
    const icaltimetype dtstart =
        propertyTime(icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY), calendar);
    const Span span = spanOf(master, calendar, dtstart);
    const bool repeating = isRepeating(master);

    std::set<double> overridden;
    for (icalcomponent* o : overrides[uid])
      overridden.insert(toMs(propertyTime(icalcomponent_get_first_property(o, ICAL_RECURRENCEID_PROPERTY), calendar)));

    const std::map<double, icaltimetype> starts =
        repeating ? seriesStarts(calendar, master, rangeToMs) : std::map<double, icaltimetype>{{toMs(dtstart), dtstart}};
    for (const auto& [startMs, start] : starts) {
      if (repeating && overridden.count(startMs)) continue;
      const double endMs = endOf(start, startMs, span);
      if (!overlaps(startMs, endMs, rangeFromMs, rangeToMs)) continue;
      out.push_back({master, start, startMs, endMs, startMs, span.allDay, repeating});
    }
  }
  for (auto& [uid, list] : overrides) {
    for (icalcomponent* o : list) {
      const icaltimetype start = propertyTime(icalcomponent_get_first_property(o, ICAL_DTSTART_PROPERTY), calendar);
      const double startMs = toMs(start);
      const double endMs = endOf(start, startMs, spanOf(o, calendar, start));
      if (!overlaps(startMs, endMs, rangeFromMs, rangeToMs)) continue;
      const double originalMs =
          toMs(propertyTime(icalcomponent_get_first_property(o, ICAL_RECURRENCEID_PROPERTY), calendar));
      out.push_back({o, start, startMs, endMs, originalMs, start.is_date != 0, true});
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Occurrence& a, const Occurrence& b) { return a.startMs < b.startMs; });
  return out;
}

}  // namespace orlin
