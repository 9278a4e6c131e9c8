#include "calendar/calendars.h"

#include "host/io.h"
#include "calendar/calendar_words.h"
#include "calendar/inotify_store_watcher.h"
#include "calendar/link_finder.h"
#include "calendar/store_access.h"
#include "calendar/unicode_text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace orlin {

namespace {

// The range iCalendar dates can name: years 1 to 9999.
constexpr double kEarliestMs = -62135596800000.0;
constexpr double kLatestMs = 253402300799999.0;

double nowMs() {
  using namespace std::chrono;
  return static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

double clampMs(double ms) { return std::isnan(ms) ? 0 : std::clamp(ms, kEarliestMs, kLatestMs); }

// Whole milliseconds as an integer on the wire; a fraction is kept.
Json msValue(double ms) {
  if (std::trunc(ms) == ms && std::fabs(ms) < 9e15) return static_cast<int64_t>(ms);
  return ms;
}

Json linksOf(const CalendarEvent& event) {
  Json links = Json::array();
  for (const auto& link : findWebLinks(event.notes.value_or(""), Calendars::kMaxLinks)) links.push_back(link);
  for (const auto& link : findWebLinks(event.location, Calendars::kMaxLinks)) links.push_back(link);
  return links;
}

}  // namespace

Calendars::Calendars(MainLoop& loop, std::shared_ptr<CalendarStore> store, StoreWatcherFactory makeWatcher)
    : loop_(loop), store_(std::move(store)), makeWatcher_(std::move(makeWatcher)) {}

Calendars::~Calendars() {
  *alive_ = false;
  watcher_.reset();
  pending_.cancel();
  retry_.cancel();
}

Calendars& Calendars::shared() {
  static Calendars* instance = new Calendars(MainLoop::shared(), sharedCalendarStore(), [](const std::string& root) {
    return std::make_unique<InotifyStoreWatcher>(root);
  });
  return *instance;
}

std::string Calendars::statusName() const { return calendar_words::statusName(store_->access(), grantedHere); }

void Calendars::handle(const Json& message) {
  const std::string cmd = msg::str(message, "cmd").value_or("");
  if (cmd == "calendarStatus") return status(message);
  if (cmd == "calendarRequest") return request(message);
  if (cmd == "calendarList") return list(message);
  if (cmd == "calendarEvents") return events(message);
  if (cmd == "calendarEventNotes") return eventNotes(message);
  if (cmd == "calendarSetNotes") return setNotes(message);
  IO::reply(msg::raw(message, "rid"), {{"error", "unknown command"}});
}

void Calendars::watch() {
  if (watcher_ || !canRead() || !makeWatcher_) return;
  watcher_ = makeWatcher_(store_->rootPath());
  if (!watcher_) return;
  std::weak_ptr<bool> alive = alive_;
  MainLoop* loop = &loop_;
  const bool started = watcher_->start([this, alive, loop] {
    loop->post([this, alive] {
      if (auto live = alive.lock(); live && *live) storeChanged();
    });
  });
  if (started) return;
  // Not watching (out of inotify watches, say): the next command, or the retry, tries again.
  watcher_.reset();
  retry_.cancel();
  retry_ = loop_.after(seconds(kWatchRetrySeconds), [this, alive] {
    if (auto live = alive.lock(); live && *live) watch();
  });
}

void Calendars::storeChanged() {
  pending_.cancel();
  pending_ = loop_.after(seconds(kChangeSettleSeconds), [] { IO::emit("calendarChanged"); });
}

void Calendars::status(const Json& m) {
  if (canRead()) watch();
  IO::reply(msg::raw(m, "rid"), {{"status", statusName()}});
}

void Calendars::request(const Json& m) {
  const AccessAnswer answer = requestStoreAccess(*store_);
  if (answer.granted) {
    grantedHere = true;
    watcher_.reset();  // the root may be new: watch it afresh
    watch();
  }
  IO::reply(msg::raw(m, "rid"), {{"granted", answer.granted},
                       {"status", statusName()},
                       {"error", answer.error ? Json(*answer.error) : Json(nullptr)}});
}

void Calendars::list(const Json& m) {
  Json calendars = Json::array();
  if (canRead()) {
    watch();
    for (const CalendarInfo& c : store_->calendars()) {
      if (!c.holdsEvents) continue;
      calendars.push_back({{"id", c.id},
                           {"title", c.title},
                           {"account", c.account},
                           {"accountType", c.accountType},
                           {"type", c.type},
                           {"color", calendar_words::hex(c.color)}});
    }
  }
  IO::reply(msg::raw(m, "rid"), {{"calendars", std::move(calendars)}, {"status", statusName()}});
}

std::vector<std::string> Calendars::eventCalendarIds() {
  std::vector<std::string> ids;
  for (const CalendarInfo& c : store_->calendars())
    if (c.holdsEvents) ids.push_back(c.id);
  return ids;
}

size_t Calendars::limitFrom(const std::optional<double>& limit) {
  if (!limit || std::isnan(*limit)) return kDefaultLimit;
  if (*limit < 1) return 0;
  if (*limit > 1e15) return SIZE_MAX;
  return static_cast<size_t>(*limit);
}

void Calendars::events(const Json& m) {
  Json out = Json::array();
  if (!canRead()) {
    IO::reply(msg::raw(m, "rid"), {{"events", std::move(out)}, {"status", statusName()}});
    return;
  }
  watch();
  const double from = clampMs(msg::num(m, "from").value_or(nowMs()));
  const double to = clampMs(msg::num(m, "to").value_or(from + kDefaultSpanMs));

  std::vector<std::string> ids = eventCalendarIds();
  auto wanted = msg::raw(m, "calendarIds");
  if (wanted && wanted->is_array() && !wanted->empty()) {
    const std::vector<std::string> names = msg::strs(m, "calendarIds");
    std::erase_if(ids, [&](const std::string& id) { return std::find(names.begin(), names.end(), id) == names.end(); });
  }
  const size_t limit = limitFrom(msg::num(m, "limit"));
  if (!ids.empty() && limit > 0 && from < to) {
    // The store sorts by start (stably, keeping its own order for equal starts) and cuts.
    for (const auto& event : store_->events(from, to, ids, limit)) out.push_back(json(event));
  }
  IO::reply(msg::raw(m, "rid"), {{"events", std::move(out)}, {"status", statusName()}});
}

std::optional<CalendarEvent> Calendars::find(const std::string& id) {
  const size_t at = id.rfind('@');
  if (at == std::string::npos) return std::nullopt;
  const std::string key = id.substr(0, at);
  const std::string number = id.substr(at + 1);
  if (number.empty() || std::isspace(static_cast<unsigned char>(number[0]))) return std::nullopt;
  char* end = nullptr;
  const double ms = std::strtod(number.c_str(), &end);
  if (end != number.c_str() + number.size() || !std::isfinite(ms)) return std::nullopt;

  const std::vector<std::string> ids = eventCalendarIds();
  if (ids.empty()) return std::nullopt;
  // Only occurrences starting less than a second away can match, so only they are read.
  std::vector<CalendarEvent> near = store_->events(clampMs(ms - 1000), clampMs(ms + 1000), ids);
  std::erase_if(near, [&](const CalendarEvent& e) { return !(std::fabs(e.startMs - ms) < 1000); });
  for (auto& event : near)
    if (identifierKey(event) == key) return std::move(event);
  for (auto& event : near)
    if (!event.qualifiedKey.empty() && event.qualifiedKey == key) return std::move(event);
  // An id made before another item took the same UID still names the first of them.
  for (auto& event : near)
    if (event.uid == key) return std::move(event);
  return std::nullopt;
}

void Calendars::eventNotes(const Json& m) {
  if (!canRead()) {
    IO::reply(msg::raw(m, "rid"), {{"found", false}, {"error", "no-access"}});
    return;
  }
  auto event = find(msg::str(m, "id").value_or(""));
  if (!event) {
    IO::reply(msg::raw(m, "rid"), {{"found", false}, {"error", "not-found"}});
    return;
  }
  IO::reply(msg::raw(m, "rid"), {{"found", true}, {"notes", event->notes.value_or("")}, {"writable", event->writable}});
}

void Calendars::setNotes(const Json& m) {
  const auto rid = msg::raw(m, "rid");
  if (!canRead()) return IO::reply(rid, {{"ok", false}, {"error", "no-access"}});
  auto event = find(msg::str(m, "id").value_or(""));
  if (!event) return IO::reply(rid, {{"ok", false}, {"error", "not-found"}});
  if (!event->writable) return IO::reply(rid, {{"ok", false}, {"error", "read-only"}});
  const std::string current = event->notes.value_or("");
  if (!unicode::canonicallyEqual(current, msg::str(m, "previous").value_or("")))
    return IO::reply(rid, {{"ok", false}, {"error", "changed"}});
  const std::string notes = msg::str(m, "notes").value_or("");
  if (notes != current) {
    // The store checks the notes again while it holds the file, right before replacing it.
    Result<bool> saved = store_->setNotes(*event, notes, current);
    if (!saved && saved.error().code == CalendarStore::kNotesChanged)
      return IO::reply(rid, {{"ok", false}, {"error", "changed"}});
    if (!saved) return IO::reply(rid, {{"ok", false}, {"error", "error"}, {"message", saved.error().description}});
  }
  IO::reply(rid, {{"ok", true}});
}

std::string Calendars::identifierKey(const CalendarEvent& event) { return event.key.empty() ? event.uid : event.key; }

std::string Calendars::eventIdentifier(const CalendarEvent& event) {
  return identifierKey(event) + "@" + std::to_string(static_cast<long long>(std::trunc(event.startMs)));
}

Json Calendars::participant(const Participant& p) {
  return {{"name", p.name}, {"url", p.url}, {"status", p.status}, {"type", p.type}, {"isMe", p.isMe}};
}

Json Calendars::json(const CalendarEvent& event) {
  Json attendees = Json::array();
  Json myStatus = nullptr;
  for (const auto& a : event.attendees) {
    attendees.push_back(participant(a));
    if (a.isMe && myStatus.is_null()) myStatus = a.status;
  }
  return {{"id", eventIdentifier(event)},
          {"uid", event.uid},
          {"calendarId", event.calendarId},
          {"title", event.title},
          {"start", msValue(event.startMs)},
          {"end", msValue(event.endMs)},
          {"allDay", event.allDay},
          {"cancelled", event.cancelled},
          {"location", event.location},
          {"url", event.url},
          {"notes", unicode::firstGraphemes(event.notes.value_or(""), kNotesGraphemes)},
          {"links", linksOf(event)},
          {"attendees", std::move(attendees)},
          {"organizer", event.organizer ? participant(*event.organizer) : Json(nullptr)},
          {"myStatus", std::move(myStatus)}};
}

}  // namespace orlin
