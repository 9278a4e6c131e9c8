// The words the calendar commands put on the wire, and how the store's values map onto them.
#pragma once

#include "calendar/calendar_types.h"

#include <optional>
#include <string>

namespace orlin::calendar_words {

// The status word of the calendar root: "fullAccess" when it can be listed (or when it is
// absent but this process was granted access), "notDetermined" when absent, "denied" when it
// cannot be listed.
std::string statusName(StoreAccess access, bool grantedHere);

// "#rrggbb" in lower case, each component clamped to 0..1, times 255, truncated; "" for none.
std::string hex(const std::optional<Rgb>& color);
// Reads "#rgb", "#rrggbb" or "#rrggbbaa" (the alpha is ignored); none for anything else.
std::optional<Rgb> parseColor(const std::string& text);

// Account type word from an account's `type` file: "local" (also when absent), "exchange",
// "caldav", "icloud", "subscribed", "birthdays"; anything else "other".
std::string sourceType(const std::optional<std::string>& metadata);
// Calendar type word from a collection's `type` file: "local" (also when absent), "caldav",
// "exchange", "subscription", "birthday"; anything else "other".
std::string calendarType(const std::optional<std::string>& metadata);

// ATTENDEE/ORGANIZER parameters: PARTSTAT to the status word, CUTYPE to the type word.
std::string participantStatus(const std::string& partstat);
std::string participantType(const std::string& cutype);

}  // namespace orlin::calendar_words
