/*
 * Reads and writes a calendar store kept as a folder tree: account folders in the root,
 * collections inside them, items as .ics files. `scan` walks the tree afresh on each call and
 * describes every collection from its small metadata files. `events` then parses the items,
 * expands and sorts their occurrences, and turns those within the limit into events. Parsed items
 * stay in `parsed_` from one call of `events` to the next and are reused while the file's version
 * is the same. New folders are claimed with mkdir before their metadata is written.
 */
#include "calendar/vdir_store.h"

#include "host/io.h"
#include "calendar/atomic_file.h"
#include "calendar/calendar_words.h"
#include "calendar/event_expansion.h"
#include "calendar/event_fields.h"
#include "calendar/notes_edit.h"
#include "calendar/unicode_text.h"

#include <libical/ical.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <pwd.h>
#include <utility>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace orlin {

namespace {

constexpr const char* kDomain = "orlin.calendar";

// Freeing a component frees its children too, so a child attached to a parent must not have a
// ComponentPtr of its own.
struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

// stat follows symbolic links, so a link to a folder counts as a folder.
bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A link whose target is missing counts as absent, because stat looks at the target.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool endsWith(const std::string& s, const std::string& suffix) {
  // The size test comes first because the unsigned subtraction would wrap for a name shorter than
  // the suffix.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The visible entries of a folder, sorted by name, that are folders (or regular .ics files).
std::vector<std::string> entries(const std::string& folder, bool wantFolders) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be opened looks the same to callers as an empty one.
  if (!dir) return names;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // Skips "." and ".." along with the hidden entries.
    if (name.empty() || name[0] == '.') continue;
    const std::string path = folder + "/" + name;
    if (wantFolders ? isDirectory(path) : (endsWith(name, ".ics") && isRegularFile(path))) names.push_back(name);
  }
  ::closedir(dir);
  // readdir gives no fixed order. Sorting makes the order of accounts and collections repeatable,
  // and also which item `classify` sees first.
  std::sort(names.begin(), names.end());
  return names;
}

// A small metadata file, trimmed; none when absent.
std::optional<std::string> metadata(const std::string& folder, const char* name) {
  auto bytes = files::read(folder + "/" + name, 64 * 1024);
  if (!bytes) return std::nullopt;
  const size_t first = bytes->find_first_not_of(" \t\r\n");
  // A file of nothing but white space is present and empty, so a caller's value_or fallback does
  // not apply to it.
  if (first == std::string::npos) return std::string();
  const size_t last = bytes->find_last_not_of(" \t\r\n");
  return bytes->substr(first, last - first + 1);
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Appends the addresses listed in the folder's `addresses` file, separated by commas, spaces, tabs
// or line breaks. They are stored in lower case without "mailto:".
void addAddresses(const std::string& folder, std::vector<std::string>& out) {
  auto text = metadata(folder, "addresses");
  if (!text) return;
  std::string word;
  auto flush = [&] {
    // Lower case comes before the prefix test, so that "MAILTO:" is recognised as well.
    std::string address = lower(word);
    if (address.rfind("mailto:", 0) == 0) address = address.substr(7);
    // Neighbouring separators, as in a comma followed by a space, produce empty words that are
    // dropped here.
    if (!address.empty()) out.push_back(address);
    word.clear();
  };
  for (char c : *text) {
    if (c == '\n' || c == '\r' || c == ',' || c == ' ' || c == '\t') flush();
    else word += c;
  }
  // The trimmed text does not end in a separator, so the last word is still pending.
  flush();
}

// Which kinds of item a collection holds: its `components` file, else its first item. An empty
// collection that does not say what it takes is a calendar, not a reminders list.
void classify(const std::string& folder, CalendarInfo& info) {
  std::string kinds;
  if (auto declared = metadata(folder, "components")) {
    kinds = *declared;
  } else {
    const auto items = entries(folder, false);
    if (!items.empty()) kinds = files::read(folder + "/" + items.front(), VdirStore::kMaxItemBytes).value_or("");
  }
  // The search below is for upper-case names, whatever the case of the file.
  std::transform(kinds.begin(), kinds.end(), kinds.begin(), [](unsigned char c) { return std::toupper(c); });
  const bool events = kinds.find("VEVENT") != std::string::npos;
  const bool reminders = kinds.find("VTODO") != std::string::npos;
  // "VTODO" gives reminders only, "VEVENT,VTODO" gives both, and a text naming neither gives
  // events only.
  info.holdsEvents = events || !reminders;
  info.holdsReminders = reminders;
}

// Hands libical a file's text chunk by chunk. Its own string reader searches for the end of the
// line again for every chunk, which makes one long line cost time quadratic in its length;
// here each line end is found once.
struct ChunkSource {
  const char* text;
  size_t size;
  size_t pos = 0;
  size_t lineEnd = 0;  // one past the '\n' ending the current line (or the end of the text)
};

// Line callback for icalparser_parse, working like fgets: at most size - 1 bytes and a NUL, never
// past a line end. With size 10, a line of 25 bytes arrives as 9, 9 and 7. Null ends the input.
char* nextChunk(char* out, size_t size, void* data) {
  auto* source = static_cast<ChunkSource*>(data);
  if (source->pos >= source->size || size < 2) return nullptr;
  // Searches only once the previous line is used up, so later chunks of a long line reuse the
  // known end.
  if (source->lineEnd <= source->pos) {
    const void* newline = std::memchr(source->text + source->pos, '\n', source->size - source->pos);
    source->lineEnd = newline ? static_cast<size_t>(static_cast<const char*>(newline) - source->text) + 1 : source->size;
  }
  const size_t n = std::min(source->lineEnd - source->pos, size - 1);
  std::memcpy(out, source->text + source->pos, n);
  out[n] = '\0';
  source->pos += n;
  return out;
}

// The VCALENDAR of a file, or none when it does not hold one. The text ends at a NUL byte.
ComponentPtr parseCalendar(const std::string& bytes) {
  // `source` points into `bytes` and not to a copy, so both must live until icalparser_parse has
  // returned.
  ChunkSource source{bytes.c_str(), std::strlen(bytes.c_str())};
  icalparser* parser = icalparser_new();
  if (!parser) return nullptr;
  icalparser_set_gen_data(parser, &source);
  icalcomponent* parsed = icalparser_parse(parser, nextChunk);
  icalparser_free(parser);
  if (!parsed) return nullptr;
  if (icalcomponent_isa(parsed) == ICAL_VCALENDAR_COMPONENT) return ComponentPtr(parsed);
  // With several top-level components libical returns a wrapper around them. `holder` frees that
  // wrapper on every path out.
  ComponentPtr holder(parsed);
  icalcomponent* inner = icalcomponent_get_first_component(parsed, ICAL_VCALENDAR_COMPONENT);
  if (!inner) return nullptr;
  // The calendar is detached first; otherwise `holder` would free it along with the wrapper while
  // the returned pointer still owns it.
  icalcomponent_remove_component(parsed, inner);
  return ComponentPtr(inner);
}

std::string serialize(icalcomponent* calendar) {
  char* text = icalcomponent_as_ical_string_r(calendar);
  std::string out = text ? text : "";
  // The _r variant leaves the buffer to the caller, and it comes from malloc.
  std::free(text);
  return out;
}

// A folder name from a title: ASCII letters and digits in lower case, every other byte a dash,
// leading dashes removed. "My List" gives "my-list"; a title with no ASCII letter or digit gives
// "reminders".
std::string slug(const std::string& title) {
  std::string out;
  for (unsigned char c : title) out += std::isalnum(c) && c < 0x80 ? static_cast<char>(std::tolower(c)) : '-';
  out.erase(0, out.find_first_not_of('-'));
  return out.empty() ? "reminders" : out;
}

// Guards ids that are joined to a path: a name without a slash that is neither "." nor ".." stays
// directly inside its parent folder.
bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Builds the text of a calendar holding one open VTODO. Missing notes leave DESCRIPTION out.
std::string reminderFile(const std::string& uid, const ReminderDraft& item) {
  const icaltimetype now = icaltime_current_time_with_zone(icaltimezone_get_utc_timezone());
  icalcomponent* todo = icalcomponent_new(ICAL_VTODO_COMPONENT);
  icalcomponent_add_property(todo, icalproperty_new_uid(uid.c_str()));
  icalcomponent_add_property(todo, icalproperty_new_dtstamp(now));
  icalcomponent_add_property(todo, icalproperty_new_created(now));
  icalcomponent_add_property(todo, icalproperty_new_summary(item.title.c_str()));
  if (item.notes) icalcomponent_add_property(todo, icalproperty_new_description(item.notes->c_str()));
  icalcomponent_add_property(todo, icalproperty_new_status(ICAL_STATUS_NEEDSACTION));
  ComponentPtr calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
  icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(calendar.get(), icalproperty_new_prodid("-//Orlin//orlin-helper//EN"));
  icalcomponent_add_component(calendar.get(), todo);
  return serialize(calendar.get());
}

// What identifies one version of a file on disk.
struct FileVersion {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};
  bool operator==(const FileVersion& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

// stat follows links, so a linked item has the version of the file it points to.
std::optional<FileVersion> versionOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileVersion{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

}  // namespace

// Held by shared_ptr, because the cache and the occurrences found during one call of `events`
// refer to the same parse.
struct VdirStore::ParsedFile {
  FileVersion version;
  ComponentPtr calendar;
  // Each UID of its events with the number of series (VEVENTs without RECURRENCE-ID) it has
  // here; a UID with only overrides counts as one.
  std::map<std::string, int> uids;
};

namespace {

std::map<std::string, int> uidsOf(icalcomponent* calendar) {
  std::map<std::string, int> uids;
  for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
       event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
    const char* uid = icalcomponent_get_uid(event);
    // Creates the entry at 0 even for an override, which lets the loop below raise UIDs with only
    // overrides to 1. One series with two overrides also gives 1, and two series give 2.
    int& series = uids[uid ? uid : ""];
    if (!icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY)) ++series;
  }
  for (auto& [uid, series] : uids) series = std::max(series, 1);
  return uids;
}

// The calendar of an item file's text, with time zones that cannot be expanded in bounded
// time removed.
ComponentPtr parseItem(const std::string& bytes) {
  ComponentPtr calendar = parseCalendar(bytes);
  // Removing zones does not alter the file when notes are edited, since setNotes builds the new
  // text from the bytes and not from this tree.
  if (calendar) dropRunawayTimezones(calendar.get());
  return calendar;
}

}  // namespace

std::string randomUuid() {
  static std::mt19937_64 random{std::random_device{}()};
  const uint64_t high = random(), low = random();
  unsigned char b[16];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(high >> (8 * i));
  for (int i = 0; i < 8; ++i) b[8 + i] = static_cast<unsigned char>(low >> (8 * i));
  // Marks a version 4 UUID: the high half of byte 6 becomes 4, and the top two bits of byte 8
  // become 10. The value e7 turns into 47 in byte 6 and into a7 in byte 8.
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  // 32 hex digits, 4 hyphens and the closing NUL.
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

// `makeUid` supplies the UID, and with it the file name, of each reminder in addReminders.
VdirStore::VdirStore(std::string root) : makeUid(randomUuid), root_(std::move(root)) {}

std::string VdirStore::defaultRoot() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as the XDG rules ask. HOME comes next, and the user
  // database is used when HOME is unset or empty.
  if (data && data[0] == '/') return std::string(data) + "/calendars";
  const char* home = std::getenv("HOME");
  std::string base = home && *home ? home : "";
  if (base.empty())
    if (const passwd* user = ::getpwuid(::getuid())) base = user->pw_dir ? user->pw_dir : "";
  return base + "/.local/share/calendars";
}

StoreAccess VdirStore::access() const {
  struct stat st {};
  // Only ENOENT counts as absent, the state in which requestStoreAccess creates the root. Other
  // failures, such as a parent that may not be searched, are reported as unreadable.
  if (::stat(root_.c_str(), &st) != 0) return errno == ENOENT ? StoreAccess::absent : StoreAccess::unreadable;
  // Reading a folder lists its names, while execute permission is what lets the entries be
  // reached.
  if (!S_ISDIR(st.st_mode) || ::access(root_.c_str(), R_OK | X_OK) != 0) return StoreAccess::unreadable;
  return StoreAccess::readable;
}

// Succeeds for a root that already exists too, and then also sets its mode to 0700.
Result<bool> VdirStore::createRoot() {
  std::error_code error;
  std::filesystem::create_directories(root_, error);
  if (error) return PlatformError{kDomain, error.value(), "could not create " + root_ + ": " + error.message()};
  ::chmod(root_.c_str(), 0700);
  return true;
}

std::vector<Account> VdirStore::accounts() {
  std::vector<Account> out;
  for (const auto& name : entries(root_, true)) {
    const std::string path = root_ + "/" + name;
    // The folder name is the account's id, so renaming the folder changes the ids of its
    // collections as well.
    out.push_back({name, metadata(path, "displayname").value_or(name), calendar_words::sourceType(metadata(path, "type"))});
  }
  return out;
}

std::vector<VdirStore::Collection> VdirStore::scan() {
  std::vector<Collection> out;
  for (const Account& account : accounts()) {
    const std::string accountPath = root_ + "/" + account.id;
    std::vector<std::string> accountAddresses;
    addAddresses(accountPath, accountAddresses);
    const bool readOnlyAccount = account.type == "subscribed" || account.type == "birthdays";
    for (const auto& name : entries(accountPath, true)) {
      Collection c;
      c.path = accountPath + "/" + name;
      CalendarInfo& info = c.info;
      // Two folder names, as in "local/orlin". The id stays the same when the displayname changes.
      info.id = account.id + "/" + name;
      info.title = metadata(c.path, "displayname").value_or(name);
      info.accountId = account.id;
      info.account = account.title;
      info.accountType = account.type;
      info.type = calendar_words::calendarType(metadata(c.path, "type"));
      if (auto color = metadata(c.path, "color")) info.color = calendar_words::parseColor(*color);
      // Adding items needs write and search permission on the folder. A file named `readonly`, a
      // read-only account or a subscribed or birthday collection rules out writing regardless.
      info.writable = ::access(c.path.c_str(), W_OK | X_OK) == 0 && !exists(c.path + "/readonly") &&
                      !readOnlyAccount && info.type != "subscription" && info.type != "birthday";
      classify(c.path, info);
      // The account's addresses apply to each of its collections, which may add their own.
      c.addresses = accountAddresses;
      addAddresses(c.path, c.addresses);
      out.push_back(std::move(c));
    }
  }
  return out;
}

std::vector<CalendarInfo> VdirStore::calendars() {
  std::vector<CalendarInfo> out;
  for (auto& c : scan()) out.push_back(std::move(c.info));
  return out;
}

std::shared_ptr<VdirStore::ParsedFile> VdirStore::parsed(const std::string& path,
                                                         std::map<std::string, std::shared_ptr<ParsedFile>>& kept) {
  // `kept` collects the files of the current pass and becomes the cache at its end, so a path met
  // twice is parsed once.
  if (auto already = kept.find(path); already != kept.end()) return already->second;
  const auto version = versionOf(path);
  if (!version) return nullptr;
  auto cached = parsed_.find(path);
  // An unchanged file moves from the last pass into this one without being read.
  if (cached != parsed_.end() && cached->second->version == *version) return kept[path] = cached->second;
  if (static_cast<uint64_t>(version->size) > kMaxItemBytes) {
    auto& loggedSize = skipped_[path];
    // Logs an oversized file once per size. The entry starts at 0, which no oversized file has, so
    // the first meeting is logged.
    if (loggedSize != version->size)
      IO::log("calendar item skipped, " + std::to_string(version->size) + " bytes is too large: " + path);
    loggedSize = version->size;
    return nullptr;
  }
  auto bytes = files::read(path, kMaxItemBytes);
  if (!bytes) return nullptr;
  ComponentPtr calendar = parseItem(*bytes);
  if (!calendar) return nullptr;
  // The version read before the bytes: a change while reading makes the next read parse again.
  std::map<std::string, int> uids = uidsOf(calendar.get());
  auto file = std::make_shared<ParsedFile>(ParsedFile{*version, std::move(calendar), std::move(uids)});
  return kept[path] = file;
}

std::vector<CalendarEvent> VdirStore::events(double fromMs, double toMs, const std::vector<std::string>& calendarIds,
                                             size_t limit) {
  // Occurrences are sorted and cut first, and only those kept are read into events, so a long
  // range with a small limit stays cheap.
  struct Found {
    const Collection* collection;
    std::string path;
    std::string name;
    std::shared_ptr<ParsedFile> file;
    Occurrence occurrence;
  };
  const std::vector<Collection> collections = scan();
  std::map<std::string, std::shared_ptr<ParsedFile>> kept;
  std::vector<Found> found;
  // How many series in the whole folder carry each UID, so that ids stay unique.
  std::map<std::string, int> seriesOfUid;
  ExpansionBudget budget;
  for (const Collection& c : collections) {
    if (!c.info.holdsEvents) continue;
    const bool wanted = std::find(calendarIds.begin(), calendarIds.end(), c.info.id) != calendarIds.end();
    for (const auto& name : entries(c.path, false)) {
      const std::string path = c.path + "/" + name;
      std::shared_ptr<ParsedFile> file = parsed(path, kept);
      if (!file) continue;
      for (const auto& [uid, series] : file->uids) seriesOfUid[uid] += series;
      if (!wanted) continue;
      // Clears the flag so that the message below concerns this file alone; the earlier value is
      // merged back afterwards.
      const bool wasCutShort = std::exchange(budget.cutShort, false);
      for (const Occurrence& o :
           expandEvents(file->calendar.get(), fromMs, toMs, std::min<size_t>(limit, kMaxRecurrenceSteps), &budget))
        found.push_back({&c, path, name, file, o});
      if (budget.cutShort) IO::log("calendar item expanded only in part, its repeating events cost too much: " + path);
      budget.cutShort = budget.cutShort || wasCutShort;
    }
  }
  // Replacing the whole map drops the entries of files that have been deleted or have become
  // unreadable.
  parsed_ = std::move(kept);
  // Occurrences with equal starts keep the order of collection and file name, so the cut at
  // `limit` is repeatable.
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.occurrence.startMs < b.occurrence.startMs; });
  if (found.size() > limit) found.resize(limit);

  std::vector<CalendarEvent> out;
  out.reserve(found.size());
  for (const Found& f : found) {
    CalendarEvent e = readEvent(f.occurrence, f.collection->info, f.collection->addresses);
    e.file = f.path;
    // For UID "a" in x.ics of "local/work" this is "a|local/work/x.ics". A second series of that
    // UID in the same file adds "#1".
    e.qualifiedKey = e.uid + "|" + f.collection->info.id + "/" + f.name;
    if (e.masterIndex > 0) e.qualifiedKey += "#" + std::to_string(e.masterIndex);
    // The plain UID serves as key while only one series in the store carries it.
    e.key = seriesOfUid[e.uid] > 1 ? e.qualifiedKey : e.uid;
    out.push_back(std::move(e));
  }
  return out;
}

Result<bool> VdirStore::setNotes(const CalendarEvent& occurrence, const std::string& notes,
                                 const std::optional<std::string>& previous) {
  // Writers that lock exclude each other; the notes are checked under the lock, and the file is
  // replaced only while it still holds the bytes the edit was made from.
  // An item that is a symbolic link is written where the link points, the file the calendar
  // reads; the link stays as it is.
  std::error_code failed;
  // This fails for a file that is gone, for instance. The original path is then used, and the
  // steps below report the error.
  const std::filesystem::path target = std::filesystem::canonical(occurrence.file, failed);
  const std::string path = failed ? occurrence.file : target.string();
  Result<files::ItemLock> lock = files::ItemLock::acquire(path, std::chrono::seconds(2));
  if (!lock) return lock.error();
  // Each attempt reads, parses and edits anew, so a retry builds on the other writer's bytes
  // instead of overwriting them.
  for (int attempt = 0; attempt < 5; ++attempt) {
    auto bytes = files::read(path, kMaxItemBytes);
    if (!bytes) return PlatformError{kDomain, errno ? errno : EIO, "could not read " + path};
    ComponentPtr calendar = parseItem(*bytes);
    if (!calendar) return PlatformError{kDomain, 1, path + " holds no calendar data"};
    Result<NotesEdit> edit = editOccurrenceNotes(*bytes, calendar.get(), occurrence, notes);
    if (!edit) return edit.error();
    // Without `previous` the notes are replaced whatever they were. Canonical equality lets an
    // accented letter match its form with a separate combining accent.
    if (previous && !unicode::canonicallyEqual(edit->currentNotes, *previous))
      return PlatformError{kDomain, kNotesChanged, "the notes changed"};
    // Nothing to change, so the file and its times are left alone.
    if (edit->bytes == *bytes) return true;
    Result<bool> replaced = files::replaceIfUnchanged(path, *bytes, edit->bytes, kMaxItemBytes);
    if (!replaced) return replaced.error();
    // False means that the file no longer held `bytes`, which leads to the next attempt.
    if (replaced.value()) return true;
  }
  return PlatformError{kDomain, kNotesChanged, "the file kept changing"};
}

Result<Account> VdirStore::createLocalAccount() {
  if (Result<bool> root = createRoot(); !root) return root.error();
  std::string name, path;
  for (int n = 1;; ++n) {
    name = n == 1 ? std::string("local") : "local-" + std::to_string(n);
    path = root_ + "/" + name;
    // mkdir both tests and claims the name, so two processes cannot take the same folder. Taken
    // names lead from "local" to "local-2" and on to "local-100".
    if (::mkdir(path.c_str(), 0700) == 0) break;
    if (errno != EEXIST || n == 100)
      return PlatformError{kDomain, errno, "could not create " + path + ": " + std::strerror(errno)};
  }
  for (const auto& [file, text] :
       {std::pair<std::string, std::string>{"displayname", "On this computer"}, {"type", "local"}}) {
    Result<bool> written = files::replace(path + "/" + file, text);
    if (!written) {
      // Without its metadata the folder would still be listed as an account, so a failed write
      // removes it whole.
      std::filesystem::remove_all(path);
      return written.error();
    }
  }
  return Account{name, "On this computer", "local"};
}

Result<CalendarInfo> VdirStore::createReminderList(const std::string& accountId, const std::string& title) {
  const std::string accountPath = root_ + "/" + accountId;
  // The id becomes part of a path, so it has to be the plain name of an existing account folder.
  if (!isPlainName(accountId) || !isDirectory(accountPath))
    return PlatformError{kDomain, ENOENT, "no account folder " + accountPath};
  const std::string base = slug(title);
  std::string name, path;
  for (int n = 1; n <= 100; ++n) {
    name = n == 1 ? base : base + "-" + std::to_string(n);
    path = accountPath + "/" + name;
    // The umask narrows this mode. As with accounts, an existing name moves on to the next number:
    // "orlin", then "orlin-2".
    if (::mkdir(path.c_str(), 0777) == 0) break;
    if (errno != EEXIST || n == 100)
      return PlatformError{kDomain, errno, "could not create " + path + ": " + std::strerror(errno)};
  }
  // The `components` file makes `classify` see a reminders list. An empty folder without it would
  // count as a calendar.
  for (const auto& [file, text] : {std::pair<std::string, std::string>{"displayname", title}, {"components", "VTODO"}}) {
    Result<bool> written = files::replace(path + "/" + file, text);
    if (!written) {
      std::filesystem::remove_all(path);
      return written.error();
    }
  }
  // Reading the new folder back gives the caller the same fields as calendars(), including whether
  // it is really writable.
  for (auto& c : scan())
    if (c.info.id == accountId + "/" + name) return std::move(c.info);
  return PlatformError{kDomain, ENOENT, "the new list " + path + " disappeared"};
}

Result<std::vector<std::string>> VdirStore::addReminders(const std::string& listId,
                                                         const std::vector<ReminderDraft>& items) {
  std::string folder;
  for (const auto& c : scan())
    if (c.info.id == listId) folder = c.path;
  if (folder.empty()) return PlatformError{kDomain, ENOENT, "no reminders list " + listId};
  // The ids are in the order of `items`, one for each.
  std::vector<std::string> ids;
  std::vector<std::pair<std::string, std::string>> newFiles;
  for (const auto& item : items) {
    const std::string uid = makeUid();
    ids.push_back(uid);
    // The file is named after the UID inside it, so a fresh UID also means a fresh file name.
    newFiles.emplace_back(folder + "/" + uid + ".ics", reminderFile(uid, item));
  }
  // All files go into one call, and the ids are returned only if it succeeds.
  Result<bool> created = files::createAll(newFiles);
  if (!created) return created.error();
  return ids;
}

}  // namespace orlin
