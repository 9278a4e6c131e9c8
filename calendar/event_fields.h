// Reads the wire fields of one event occurrence from its VEVENT: SUMMARY, LOCATION, URL,
// DESCRIPTION (notes), STATUS:CANCELLED, ATTENDEE and ORGANIZER.
#pragma once

#include "calendar/calendar_types.h"
#include "calendar/event_expansion.h"

#include <string>
#include <vector>

namespace orlin {

// `myAddresses` are the user's mail addresses in the calendar's account (lower case, without
// "mailto:"); a participant with one of them is the user.
CalendarEvent readEvent(const Occurrence& occurrence, const CalendarInfo& calendar,
                        const std::vector<std::string>& myAddresses);

// A participant from an ATTENDEE or ORGANIZER property: CN as the name, the value (usually a
// mailto: address) as the url, PARTSTAT as the status (`defaultStatus` when the parameter is
// absent), CUTYPE as the type (INDIVIDUAL, that is "person", when absent).
Participant readParticipant(icalproperty* property, const std::string& defaultStatus,
                            const std::vector<std::string>& myAddresses);

}  // namespace orlin
