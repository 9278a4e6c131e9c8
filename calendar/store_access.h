// Access to the calendar store, shared by the calendar and reminder commands: there is no
// consent dialog on Linux; a request creates the root folder when it is missing.
#pragma once

#include "calendar/calendar_store.h"

#include <memory>
#include <optional>
#include <string>

namespace orlin {

struct AccessAnswer {
  bool granted = false;
  std::optional<std::string> error;  // the reason a request failed, if any
};

// An access request: granted when the root can be listed, or was missing and is now created;
// refused when it exists but cannot be listed.
AccessAnswer requestStoreAccess(CalendarStore& store);

// The store of the process (the vdir root of the user), created on first use.
std::shared_ptr<CalendarStore> sharedCalendarStore();

}  // namespace orlin
