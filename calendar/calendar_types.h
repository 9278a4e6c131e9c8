// Value records of the calendar store: calendars (collections), accounts, event occurrences
// with their participants, and reminders to add.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orlin {

// What this process may do with the calendar root folder.
enum class StoreAccess {
  absent,      // the root does not exist yet
  unreadable,  // it exists but cannot be listed (or is not a folder)
  readable,    // it can be listed
};

// A colour with components in 0..1 (values outside are clamped when formatted).
struct Rgb {
  double red = 0, green = 0, blue = 0;
};

// An account: one folder under the root.
struct Account {
  std::string id;     // the folder name
  std::string title;  // its `displayname`, else the folder name
  std::string type;   // account type word ("local", "caldav", ...)
};

// A collection: a calendar of events and/or a reminders list.
struct CalendarInfo {
  std::string id;           // "<account folder>/<collection folder>"
  std::string title;        // its `displayname`, else the folder name
  std::string accountId;    // the account folder name
  std::string account;      // the account title
  std::string accountType;  // account type word
  std::string type;         // calendar type word
  std::optional<Rgb> color;
  bool writable = false;  // allows content modifications
  bool holdsEvents = true;
  bool holdsReminders = true;
};

struct Participant {
  std::string name;
  std::string url;
  std::string status;  // "pending", "accepted", ..., "unknown"
  std::string type;    // "person", "room", "resource", "group", "unknown"
  bool isMe = false;
};

// One occurrence of an event inside a time range.
struct CalendarEvent {
  // The identifier part of the event's id: the UID when no other item in the folder has it,
  // else the UID qualified by the item's collection and file (see VdirStore).
  std::string key;
  // The qualified form of the key, whether or not the UID is shared: still accepted in ids
  // after the other items with the UID are gone.
  std::string qualifiedKey;
  std::string uid;
  std::string calendarId;
  std::string title;
  double startMs = 0;
  double endMs = 0;
  bool allDay = false;
  bool cancelled = false;
  std::string location;
  std::string url;
  std::optional<std::string> notes;
  std::vector<Participant> attendees;
  std::optional<Participant> organizer;
  bool writable = false;

  // Where the occurrence lives, for writing it back.
  std::string file;               // absolute path of its .ics file
  double originalStartMs = 0;     // the start the recurrence rule gives (RECURRENCE-ID)
  bool repeating = false;         // part of a repeating series
  int masterIndex = 0;            // which of the file's series with this UID
};

struct ReminderDraft {
  std::string title;
  std::optional<std::string> notes;
};

}  // namespace orlin
