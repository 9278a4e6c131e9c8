/*
 * Fills a CalendarEvent from two sources: the occurrence gives the times and repeat data, since
 * one VEVENT can stand for many occurrences, and libical properties of that VEVENT give the text
 * and the people. An absent title, location or URL becomes an empty string, while absent notes
 * stay unset. Attendees and organizer share one reader and differ only in the status used without
 * PARTSTAT.
 */
#include "calendar/event_fields.h"

#include "calendar/calendar_words.h"

#include <algorithm>
#include <cctype>

namespace orlin {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// libical gives null for what is absent, and building a std::string from null is undefined, so its
// C strings pass through here.
std::string text(const char* value) { return value ? value : ""; }

std::string parameter(icalproperty* property, const char* name) {
  return text(icalproperty_get_parameter_as_string(property, name));
}

std::optional<std::string> firstText(icalcomponent* event, icalproperty_kind kind) {
  icalproperty* property = icalcomponent_get_first_property(event, kind);
  if (!property) return std::nullopt;
  icalvalue* value = icalproperty_get_value(property);
  if (!value) return std::string();
  // A TEXT value is taken decoded; the string form below keeps the escapes, so "a, b" would read
  // "a\, b". URL is not of type TEXT and takes that other path.
  if (icalvalue_isa(value) == ICAL_TEXT_VALUE) return text(icalvalue_get_text(value));
  return text(icalproperty_get_value_as_string(property));
}

bool isMyAddress(const std::string& url, const std::vector<std::string>& myAddresses) {
  std::string address = lower(url);
  // Lowering comes first, so that "MAILTO:" is cut off too.
  if (address.rfind("mailto:", 0) == 0) address = address.substr(7);
  return !address.empty() && std::find(myAddresses.begin(), myAddresses.end(), address) != myAddresses.end();
}

}  // namespace

Participant readParticipant(icalproperty* property, const std::string& defaultStatus,
                            const std::vector<std::string>& myAddresses) {
  Participant p;
  p.name = parameter(property, "CN");
  p.url = text(icalproperty_get_value_as_string(property));
  const std::string partstat = parameter(property, "PARTSTAT");
  p.status = partstat.empty() ? defaultStatus : calendar_words::participantStatus(partstat);
  const std::string cutype = parameter(property, "CUTYPE");
  p.type = calendar_words::participantType(cutype.empty() ? "INDIVIDUAL" : cutype);
  p.isMe = isMyAddress(p.url, myAddresses);
  return p;
}

CalendarEvent readEvent(const Occurrence& occurrence, const CalendarInfo& calendar,
                        const std::vector<std::string>& myAddresses) {
  icalcomponent* event = occurrence.component;
  CalendarEvent e;
  e.uid = text(icalcomponent_get_uid(event));
  e.calendarId = calendar.id;
  e.title = firstText(event, ICAL_SUMMARY_PROPERTY).value_or("");
  e.startMs = occurrence.startMs;
  e.endMs = occurrence.endMs;
  e.allDay = occurrence.allDay;
  e.cancelled = icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED;
  e.location = firstText(event, ICAL_LOCATION_PROPERTY).value_or("");
  e.url = firstText(event, ICAL_URL_PROPERTY).value_or("");
  e.notes = firstText(event, ICAL_DESCRIPTION_PROPERTY);
  // libical keeps the position of this walk inside the component, so the body must not start
  // another property walk on the same event; readParticipant touches only the property it is
  // given.
  for (icalproperty* a = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY); a;
       a = icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY))
    e.attendees.push_back(readParticipant(a, "pending", myAddresses));
  if (icalproperty* o = icalcomponent_get_first_property(event, ICAL_ORGANIZER_PROPERTY))
    e.organizer = readParticipant(o, "unknown", myAddresses);
  e.writable = calendar.writable;
  e.originalStartMs = occurrence.originalStartMs;
  e.repeating = occurrence.repeating;
  e.masterIndex = occurrence.masterIndex;
  return e;
}

}  // namespace orlin
