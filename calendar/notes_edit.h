// Changes the notes (DESCRIPTION) of one occurrence inside a parsed iCalendar file. For an
// occurrence of a repeating event that has no override yet, an override (a copy of the series
// with RECURRENCE-ID and without its rules) is added, so only that occurrence changes.
// Everything else in the file stays as it was.
#pragma once

#include "calendar/calendar_types.h"
#include "platform/error.h"

#include <libical/ical.h>

#include <string>

namespace orlin {

Result<bool> setOccurrenceNotes(icalcomponent* calendar, const CalendarEvent& occurrence, const std::string& notes);

}  // namespace orlin
