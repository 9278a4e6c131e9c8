#include "calendar/reminders.h"

#include "host/io.h"
#include "calendar/calendar_words.h"
#include "calendar/store_access.h"

#include <algorithm>

namespace orlin {

namespace {

// The items of the request: every element must be an object, else there are none.
std::vector<ReminderDraft> readItems(const Json& m) {
  std::vector<ReminderDraft> drafts;
  auto items = msg::raw(m, "items");
  if (!items || !items->is_array()) return drafts;
  if (!std::all_of(items->begin(), items->end(), [](const Json& item) { return item.is_object(); })) return drafts;
  for (const Json& item : *items) {
    if (drafts.size() == Reminders::kMaxItems) break;
    drafts.push_back({msg::str(item, "title").value_or(""), msg::str(item, "notes")});
  }
  return drafts;
}

}  // namespace

Reminders::Reminders(std::shared_ptr<CalendarStore> store) : store_(std::move(store)) {}

Reminders& Reminders::shared() {
  static Reminders* instance = new Reminders(sharedCalendarStore());
  return *instance;
}

std::string Reminders::statusName() const { return calendar_words::statusName(store_->access(), grantedHere); }

void Reminders::handle(const Json& message) {
  const std::string cmd = msg::str(message, "cmd").value_or("");
  if (cmd == "remindersStatus") return IO::reply(msg::raw(message, "rid"), {{"status", statusName()}});
  if (cmd == "remindersRequest") return request(message);
  if (cmd == "remindersAdd") return add(message);
  IO::reply(msg::raw(message, "rid"), {{"error", "unknown command"}});
}

void Reminders::request(const Json& m) {
  const AccessAnswer answer = requestStoreAccess(*store_);
  if (answer.granted) grantedHere = true;
  // Where nothing syncs reminders yet, the product's list is made now, so that adding works.
  if (answer.granted && store_->accounts().empty()) target(false);
  IO::reply(msg::raw(m, "rid"), {{"granted", answer.granted},
                       {"status", statusName()},
                       {"error", answer.error ? Json(*answer.error) : Json(nullptr)}});
}

// The user's default list for new reminders is the first reminders list in name order that
// allows modifications and is not the product's own list. (No vdir convention marks a default.)
std::optional<CalendarInfo> Reminders::target(bool defaultList) {
  std::vector<CalendarInfo> lists = store_->calendars();
  std::erase_if(lists, [](const CalendarInfo& c) { return !c.holdsReminders; });
  std::optional<CalendarInfo> chosen;
  for (const auto& list : lists)
    if (list.writable && list.title != kListTitle) {
      chosen = list;
      break;
    }
  if (defaultList) return chosen;

  for (const auto& list : lists)
    if (list.title == kListTitle && list.writable) return list;

  std::optional<std::string> account;
  if (chosen) {
    account = chosen->accountId;
  } else {
    for (const Account& a : store_->accounts())
      if (a.type == "local") {
        account = a.id;
        break;
      }
  }
  if (!account && !chosen && store_->accounts().empty()) {
    // A fresh machine, where no sync tool has made an account yet: the list lives in a local one.
    // Where accounts exist (kept in sync with servers), none is made beside them.
    Result<Account> local = store_->createLocalAccount();
    if (local)
      account = local.value().id;
    else
      IO::log("could not create a local calendar account: " + local.error().description);
  }
  if (!account) return chosen;
  Result<CalendarInfo> created = store_->createReminderList(*account, kListTitle);
  if (created) return created.value();
  IO::log("could not create the Orlin reminders list: " + created.error().description);
  return chosen;
}

void Reminders::add(const Json& m) {
  const auto rid = msg::raw(m, "rid");
  const std::string status = statusName();
  if (status != "fullAccess") return IO::reply(rid, {{"ok", false}, {"error", "no-access"}, {"status", status}});
  std::optional<CalendarInfo> list = target(msg::str(m, "list").value_or("") == "default");
  if (!list) return IO::reply(rid, {{"ok", false}, {"error", "no-list"}});
  Result<std::vector<std::string>> added = store_->addReminders(list->id, readItems(m));
  if (!added) return IO::reply(rid, {{"ok", false}, {"error", "error"}, {"message", added.error().description}});
  IO::reply(rid, {{"ok", true}, {"ids", added.value()}, {"list", list->title}});
}

}  // namespace orlin
