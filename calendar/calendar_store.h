// The calendar store the calendar and reminder commands read and write. On Linux it is the
// vdir folder tree of iCalendar files (VdirStore); tests may wrap it to inject failures.
#pragma once

#include "calendar/calendar_types.h"
#include "platform/error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orlin {

class CalendarStore {
 public:
  virtual ~CalendarStore() = default;

  virtual const std::string& rootPath() const = 0;
  virtual StoreAccess access() const = 0;
  // Creates the root folder when it is absent (an access request).
  virtual Result<bool> createRoot() = 0;

  // Every account and every collection, in store order.
  virtual std::vector<Account> accounts() = 0;
  virtual std::vector<CalendarInfo> calendars() = 0;

  // The occurrences that overlap [fromMs, toMs) in the given calendars, earliest first; equal
  // starts keep store order (calendar, then file, then occurrence). At most `limit` of them.
  virtual std::vector<CalendarEvent> events(double fromMs, double toMs, const std::vector<std::string>& calendarIds,
                                            size_t limit = SIZE_MAX) = 0;
  // The error code of a notes write refused because the notes are no longer `previous`.
  static constexpr int kNotesChanged = 409;

  // Replaces the notes of this occurrence only; empty notes remove them. With `previous`, the
  // write happens only while the occurrence's notes are still those (canonically equal); else
  // it fails with kNotesChanged and writes nothing.
  virtual Result<bool> setNotes(const CalendarEvent& occurrence, const std::string& notes,
                                const std::optional<std::string>& previous = std::nullopt) = 0;

  // Creates an account of the local kind, for a machine that has none yet.
  virtual Result<Account> createLocalAccount() = 0;
  // Creates a reminders list titled `title` in the account.
  virtual Result<CalendarInfo> createReminderList(const std::string& accountId, const std::string& title) = 0;
  // Adds the reminders to the list, all or nothing; the new reminders' identifiers in order.
  virtual Result<std::vector<std::string>> addReminders(const std::string& listId,
                                                        const std::vector<ReminderDraft>& items) = 0;
};

}  // namespace orlin
