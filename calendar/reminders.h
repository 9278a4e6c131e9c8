// The reminder commands: access status and request, and adding a batch of reminders, by
// default to the product's own list titled "Orlin" (found, or created beside the default list).
#pragma once

#include "host/message.h"
#include "calendar/calendar_store.h"

#include <memory>
#include <optional>
#include <string>

namespace orlin {

class Reminders {
 public:
  static constexpr const char* kListTitle = "Orlin";
  static constexpr size_t kMaxItems = 100;

  explicit Reminders(std::shared_ptr<CalendarStore> store);

  // The process's instance on the user's store, created on first use.
  static Reminders& shared();

  // Answers every reminder command with exactly one reply. Main thread.
  void handle(const Json& message);

  // Set when a reminders access request of this process was granted (apart from calendars).
  bool grantedHere = false;

  std::string statusName() const;

 private:
  void request(const Json& m);
  void add(const Json& m);
  // The list the reminders go to; none when there is neither the product's list nor a default.
  std::optional<CalendarInfo> target(bool defaultList);

  std::shared_ptr<CalendarStore> store_;
};

}  // namespace orlin
