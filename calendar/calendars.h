// The calendar commands: access status and request, the list of calendars, the events of a
// time range, and reading and writing one occurrence's notes (refused when they changed since
// the host read them). While watching, a burst of store changes gives one "calendarChanged",
// 1 second after the last change.
#pragma once

#include "host/message.h"
#include "calendar/calendar_store.h"
#include "calendar/store_watcher.h"
#include "platform/main_loop.h"

#include <memory>
#include <optional>
#include <string>

namespace orlin {

class Calendars {
 public:
  static constexpr double kDefaultSpanMs = 48 * 3600 * 1000.0;
  static constexpr size_t kDefaultLimit = 300;
  static constexpr size_t kNotesGraphemes = 4000;
  static constexpr size_t kMaxLinks = 25;
  static constexpr double kChangeSettleSeconds = 1.0;
  // A watcher that could not start is tried again after this long.
  static constexpr double kWatchRetrySeconds = 10.0;

  Calendars(MainLoop& loop, std::shared_ptr<CalendarStore> store, StoreWatcherFactory makeWatcher);
  ~Calendars();
  Calendars(const Calendars&) = delete;
  Calendars& operator=(const Calendars&) = delete;

  // The process's instance on the process loop and the user's store, created on first use.
  static Calendars& shared();

  // Answers every calendar command with exactly one reply. Main thread.
  void handle(const Json& message);

  // Set when an access request of this process was granted.
  bool grantedHere = false;

  std::string statusName() const;
  bool canRead() const { return statusName() == "fullAccess"; }
  // The occurrence named by "<key>@<start ms>": same key, start less than 1 s away; a bare
  // UID also names the first occurrence of that UID there (ids made before it was shared).
  std::optional<CalendarEvent> find(const std::string& id);

  static Json json(const CalendarEvent& event);
  static Json participant(const Participant& p);
  // "<key>@<start ms>": the key names one item in one collection (see CalendarEvent::key).
  static std::string eventIdentifier(const CalendarEvent& event);
  static std::string identifierKey(const CalendarEvent& event);
  // The "limit" field: absent (or NaN) 300; zero or negative none; +infinity or beyond 1e15
  // every event; otherwise truncated toward zero.
  static size_t limitFrom(const std::optional<double>& limit);

 private:
  void watch();
  void storeChanged();
  void status(const Json& m);
  void request(const Json& m);
  void list(const Json& m);
  void events(const Json& m);
  void eventNotes(const Json& m);
  void setNotes(const Json& m);
  std::vector<std::string> eventCalendarIds();

  MainLoop& loop_;
  std::shared_ptr<CalendarStore> store_;
  StoreWatcherFactory makeWatcher_;
  std::unique_ptr<StoreWatcher> watcher_;
  TimerHandle pending_;
  TimerHandle retry_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orlin
