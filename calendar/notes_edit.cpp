#include "calendar/notes_edit.h"

#include "calendar/event_expansion.h"

#include <cstring>
#include <ctime>
#include <vector>

namespace orlin {

namespace {

PlatformError editError(const std::string& description) { return {"orlin.calendar", 2, description}; }

void removeAll(icalcomponent* component, icalproperty_kind kind) {
  std::vector<icalproperty*> found;
  for (icalproperty* p = icalcomponent_get_first_property(component, kind); p;
       p = icalcomponent_get_next_property(component, kind))
    found.push_back(p);
  for (icalproperty* p : found) {
    icalcomponent_remove_property(component, p);
    icalproperty_free(p);
  }
}

// The time `ms` in the form of `like` (its zone, or floating local time).
icaltimetype timeLike(const icaltimetype& like, double ms) {
  const time_t seconds = static_cast<time_t>(ms / 1000);
  if (like.zone) {
    icaltimetype t = icaltime_from_timet_with_zone(seconds, 0, const_cast<icaltimezone*>(like.zone));
    t.zone = like.zone;
    return t;
  }
  std::tm local{};
  localtime_r(&seconds, &local);
  icaltimetype t = icaltime_null_time();
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec;
  return t;
}

void setTime(icalproperty* property, const icaltimetype& t) {
  icalproperty_set_value(property, t.is_date ? icalvalue_new_date(t) : icalvalue_new_datetime(t));
}

// A copy of the series for the one occurrence that starts at `start`.
icalcomponent* makeOverride(icalcomponent* calendar, icalcomponent* master, const icaltimetype& start) {
  icalcomponent* copy = icalcomponent_new_clone(master);
  for (icalproperty_kind kind : {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY, ICAL_EXRULE_PROPERTY})
    removeAll(copy, kind);

  icalproperty* masterStart = icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY);
  const icaltimetype seriesStart = propertyTime(masterStart, calendar);
  if (icalproperty* dtend = icalcomponent_get_first_property(copy, ICAL_DTEND_PROPERTY)) {
    const icaltimetype seriesEnd = propertyTime(dtend, calendar);
    icaltimetype end;
    if (start.is_date) {
      end = start;
      std::tm a{}, b{};
      a.tm_year = seriesStart.year - 1900, a.tm_mon = seriesStart.month - 1, a.tm_mday = seriesStart.day;
      b.tm_year = seriesEnd.year - 1900, b.tm_mon = seriesEnd.month - 1, b.tm_mday = seriesEnd.day;
      icaltime_adjust(&end, static_cast<int>((timegm(&b) - timegm(&a)) / 86400), 0, 0, 0);
    } else {
      end = timeLike(seriesEnd, toMs(start) + (toMs(seriesEnd) - toMs(seriesStart)));
    }
    setTime(dtend, end);
  }
  setTime(icalcomponent_get_first_property(copy, ICAL_DTSTART_PROPERTY), start);

  icalproperty* recurrenceId = icalproperty_new_recurrenceid(start);
  if (icalparameter* tzid = icalproperty_get_first_parameter(masterStart, ICAL_TZID_PARAMETER))
    icalproperty_add_parameter(recurrenceId, icalparameter_new_clone(tzid));
  icalcomponent_add_property(copy, recurrenceId);
  icalcomponent_add_component(calendar, copy);
  return copy;
}

void setDescription(icalcomponent* event, const std::string& notes) {
  icalproperty* existing = icalcomponent_get_first_property(event, ICAL_DESCRIPTION_PROPERTY);
  if (notes.empty()) {
    removeAll(event, ICAL_DESCRIPTION_PROPERTY);
  } else if (existing) {
    icalproperty_set_description(existing, notes.c_str());
  } else {
    icalcomponent_add_property(event, icalproperty_new_description(notes.c_str()));
  }
}

}  // namespace

Result<bool> setOccurrenceNotes(icalcomponent* calendar, const CalendarEvent& occurrence, const std::string& notes) {
  icalcomponent* master = nullptr;
  icalcomponent* target = nullptr;
  for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
       event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
    const char* uid = icalcomponent_get_uid(event);
    if (!uid || occurrence.uid != uid) continue;
    icalproperty* recurrenceId = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
    if (!recurrenceId) {
      if (!master) master = event;
    } else if (toMs(propertyTime(recurrenceId, calendar)) == occurrence.originalStartMs) {
      target = event;
      break;
    }
  }
  if (!target && master) {
    if (!isRepeating(master)) {
      target = master;
    } else if (auto start = seriesStartAt(calendar, master, occurrence.originalStartMs)) {
      target = makeOverride(calendar, master, *start);
    }
  }
  if (!target) return editError("the event is no longer in " + occurrence.file);
  setDescription(target, notes);
  return true;
}

}  // namespace orlin
