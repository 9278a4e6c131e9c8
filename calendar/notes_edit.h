// Changes the notes (DESCRIPTION) of one occurrence in the text of an iCalendar file. Only the
// DESCRIPTION lines of the one VEVENT that describes the occurrence are replaced; for an
// occurrence of a repeating event without an override yet, an override (the series' lines with
// its own RECURRENCE-ID, start and end, without its rules) is added after the series. Every
// other byte of the file stays as it was.
#pragma once

#include "calendar/calendar_types.h"
#include "platform/error.h"

#include <libical/ical.h>

#include <string>

namespace orlin {

struct NotesEdit {
  std::string bytes;         // the file's new text
  std::string currentNotes;  // the occurrence's notes before the edit ("" when it had none)
};

// `calendar` is `bytes` parsed. Fails when the occurrence is gone or the file's text cannot be
// matched with what was parsed (then it is not touched).
Result<NotesEdit> editOccurrenceNotes(const std::string& bytes, icalcomponent* calendar,
                                      const CalendarEvent& occurrence, const std::string& notes);

}  // namespace orlin
