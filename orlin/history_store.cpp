/*
 * Stores dictations as rows of one SQLite table, reads the latest back and formats them as text.
 * The constructor either leaves an open database with its table in place or a null db_ with error_
 * set, and the other methods test db_ before using it. error_ keeps the last failure and is not
 * cleared by a later success, so read it only after a call has failed.
 */
#include "orlin/history_store.h"

#include "orlin/safe_text.h"

#include <sqlite3.h>

#include <ctime>

namespace orlin::host {
namespace {

// SQLite returns null for a NULL value, which std::string must not be built from. The copy is
// needed because the next step or finalize ends the life of SQLite's own text.
std::string column(sqlite3_stmt* s, int i) {
  const unsigned char* t = sqlite3_column_text(s, i);
  return t ? reinterpret_cast<const char*>(t) : "";
}

}  // namespace

HistoryStore::HistoryStore(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and must be closed; the
    // message is copied before the close frees it.
    error_ = db_ ? sqlite3_errmsg(db_) : "cannot open " + path;
    sqlite3_close(db_);
    db_ = nullptr;
    return;
  }
  // Waits up to two seconds for a lock held by another connection before a statement fails as
  // busy.
  sqlite3_busy_timeout(db_, 2000);
  char* message = nullptr;
  const char* schema =
      "CREATE TABLE IF NOT EXISTS dictations ("
      " id INTEGER PRIMARY KEY AUTOINCREMENT, time REAL NOT NULL, app TEXT NOT NULL, mode TEXT NOT NULL,"
      " raw_text TEXT NOT NULL, final_text TEXT NOT NULL, audio_path TEXT NOT NULL)";
  if (sqlite3_exec(db_, schema, nullptr, nullptr, &message) != SQLITE_OK) {
    error_ = message ? message : "cannot create the history table";
    sqlite3_free(message);
    sqlite3_close(db_);
    db_ = nullptr;
  }
}

HistoryStore::~HistoryStore() { sqlite3_close(db_); }

bool HistoryStore::add(const Dictation& d) {
  if (!db_) return false;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_,
                         "INSERT INTO dictations (time, app, mode, raw_text, final_text, audio_path)"
                         " VALUES (?, ?, ?, ?, ?, ?)",
                         -1, &s, nullptr) != SQLITE_OK) {
    error_ = sqlite3_errmsg(db_);
    return false;
  }
  // Parameters count from 1, while the result columns in read() count from 0.
  sqlite3_bind_double(s, 1, d.time);
  sqlite3_bind_text(s, 2, d.app.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 3, d.mode.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 4, d.rawText.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 5, d.finalText.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 6, d.audioPath.c_str(), -1, SQLITE_TRANSIENT);
  const bool done = sqlite3_step(s) == SQLITE_DONE;
  if (!done) error_ = sqlite3_errmsg(db_);
  sqlite3_finalize(s);
  return done;
}

std::optional<std::vector<Dictation>> HistoryStore::read(int count) {
  std::vector<Dictation> out;
  if (!db_) return std::nullopt;
  // SQLite takes a negative LIMIT as no limit, so without this test a count of -1 would return the
  // whole table.
  if (count <= 0) return out;
  sqlite3_stmt* s = nullptr;
  // The inner query picks the newest rows and the outer one turns them round: with ids 1 to 5 and
  // a count of 2 it picks 5 and 4, then returns 4 and 5.
  if (sqlite3_prepare_v2(db_,
                         "SELECT time, app, mode, raw_text, final_text, audio_path FROM"
                         " (SELECT * FROM dictations ORDER BY id DESC LIMIT ?) ORDER BY id ASC",
                         -1, &s, nullptr) != SQLITE_OK) {
    error_ = sqlite3_errmsg(db_);
    return std::nullopt;
  }
  sqlite3_bind_int(s, 1, count);
  int step;
  while ((step = sqlite3_step(s)) == SQLITE_ROW) {
    out.push_back({sqlite3_column_double(s, 0), column(s, 1), column(s, 2), column(s, 3), column(s, 4), column(s, 5)});
  }
  // The loop also ends on an error. The rows read so far are then dropped, so a partial history is
  // not taken for a complete one.
  if (step != SQLITE_DONE) {
    error_ = sqlite3_errmsg(db_);
    sqlite3_finalize(s);
    return std::nullopt;
  }
  sqlite3_finalize(s);
  return out;
}

std::string formatDictation(const Dictation& d) {
  char when[32] = "";
  const std::time_t t = static_cast<std::time_t>(d.time);
  std::tm local{};
  localtime_r(&t, &local);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  std::string out = std::string(when) + "  " + (d.app.empty() ? "(unknown app)" : printableText(d.app));
  // Ordinary dictation, or a row without a mode, gets no label; "command" is shown as [command].
  if (d.mode != "dictation" && !d.mode.empty()) out += "  [" + printableText(d.mode) + "]";
  out += "\n  " + printableText(d.finalText, "\n  ") + "\n";
  if (d.rawText != d.finalText) out += "  heard: " + printableText(d.rawText, "\n  ") + "\n";
  if (!d.audioPath.empty()) out += "  audio: " + printableText(d.audioPath) + "\n";
  return out;
}

}  // namespace orlin::host
