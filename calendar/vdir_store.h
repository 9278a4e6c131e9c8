// The calendar store on Linux: iCalendar files in the vdir layout that CalDAV sync tools keep.
//
//   <root>/                      $XDG_DATA_HOME/calendars, else ~/.local/share/calendars
//     <account>/                 an account ("source"); optional files:
//       displayname              its title (default: the folder name)
//       type                     account type word: local (default), caldav, exchange,
//                                icloud, subscribed, birthdays
//       addresses                the user's mail addresses in it, one per line
//       <collection>/            a calendar or reminders list; optional files:
//         displayname            its title (default: the folder name)
//         color                  "#rrggbb" (also "#rgb" or "#rrggbbaa")
//         type                   calendar type word: local (default), caldav, exchange,
//                                subscription, birthday
//         components             "VEVENT", "VTODO" or both: what it holds (default: the kind
//                                of its first item file; an empty collection is a calendar)
//         readonly               present: the collection does not allow modifications
//         addresses              more of the user's addresses, one per line
//         <item>.ics             one item: VEVENT components (with their RECURRENCE-ID
//                                overrides) for events, a VTODO for a reminder
//
// Hidden names (starting with ".") are skipped everywhere, and only regular files are read
// (never blocking on one); an item file larger than kMaxItemBytes is skipped with a log line.
// Mapping onto the calendar model:
// - access: the root can be listed: readable; missing: absent; otherwise unreadable.
// - a calendar's id is "<account>/<collection>"; events and reminders are identified by their
//   key: the UID when no other item file in the folder holds that UID, else the UID, "|", the
//   calendar id, "/", the file name, and "#n" for the n-th further series of that UID in the
//   file (n from 1); reminders are identified by their UID; the external identifier is the UID.
// - a collection allows modifications when its folder is writable by this process, it holds no
//   `readonly` file and it is not a subscription or birthday calendar (or in such an account).
// - the user's own participant: an ATTENDEE or ORGANIZER whose mail address is in the
//   account's or collection's `addresses`.
// Every write goes through a temporary file and a rename in the same folder, and rewrites only
// the file of the item it changes. A notes write holds an flock on the item file (writers that
// take it exclude each other), reads and checks the notes under it, splices the new DESCRIPTION
// lines into the file's own text and renames only if the file is still byte for byte what was
// read.
#pragma once

#include "calendar/calendar_store.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orlin {

class VdirStore final : public CalendarStore {
 public:
  // Larger item files are no calendar item a person keeps: they are skipped.
  static constexpr size_t kMaxItemBytes = 2u << 20;

  explicit VdirStore(std::string root);

  // $XDG_DATA_HOME/calendars when XDG_DATA_HOME is an absolute path, else
  // $HOME/.local/share/calendars.
  static std::string defaultRoot();

  // Makes the UID (and file name) of each new reminder. Tests replace it.
  std::function<std::string()> makeUid;

  const std::string& rootPath() const override { return root_; }
  StoreAccess access() const override;
  Result<bool> createRoot() override;
  std::vector<Account> accounts() override;
  std::vector<CalendarInfo> calendars() override;
  std::vector<CalendarEvent> events(double fromMs, double toMs, const std::vector<std::string>& calendarIds,
                                    size_t limit = SIZE_MAX) override;
  Result<bool> setNotes(const CalendarEvent& occurrence, const std::string& notes,
                        const std::optional<std::string>& previous = std::nullopt) override;
  // `<root>/local` (or the first free `local-N`) with `type` "local" and a display name.
  Result<Account> createLocalAccount() override;
  Result<CalendarInfo> createReminderList(const std::string& accountId, const std::string& title) override;
  Result<std::vector<std::string>> addReminders(const std::string& listId,
                                                const std::vector<ReminderDraft>& items) override;

 private:
  struct Collection {
    CalendarInfo info;
    std::string path;
    std::vector<std::string> addresses;
  };
  struct ParsedFile;
  std::vector<Collection> scan();
  // The file parsed, reused while it is unchanged on disk; none when it holds no calendar.
  std::shared_ptr<ParsedFile> parsed(const std::string& path, std::map<std::string, std::shared_ptr<ParsedFile>>& kept);

  std::string root_;
  // Parsed item files of the last read, by path.
  std::map<std::string, std::shared_ptr<ParsedFile>> parsed_;
  // Sizes of the files skipped as too large (logged once per size).
  std::map<std::string, long long> skipped_;
};

// A random UUID in canonical 36-character lower-case form.
std::string randomUuid();

}  // namespace orlin
