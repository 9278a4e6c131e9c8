// The history of dictations, kept in an SQLite database.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace orlin::host {

struct Dictation {
  double time = 0;  // seconds since 1970
  std::string app;  // the application the text went to ("" when unknown)
  std::string mode; // "dictation", "handsFree" or "command"
  std::string rawText;
  std::string finalText;
  std::string audioPath;  // "" when the audio was not kept
};

class HistoryStore {
 public:
  // Opens (and creates) the database; check ok() / error().
  explicit HistoryStore(const std::string& path);
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  bool ok() const { return db_ != nullptr; }
  const std::string& error() const { return error_; }

  bool add(const Dictation& dictation);
  // The latest `count` dictations, oldest first; absent (with error()) when the database cannot
  // be read, for example because it is damaged.
  std::optional<std::vector<Dictation>> read(int count);
  // As read(), with nothing for a database that cannot be read.
  std::vector<Dictation> latest(int count) { return read(count).value_or(std::vector<Dictation>{}); }

 private:
  sqlite3* db_ = nullptr;
  std::string error_;
};

// One dictation as `orlin history` prints it (a header line and the text, indented); control
// characters and escape sequences in the stored text are replaced, never printed.
std::string formatDictation(const Dictation& dictation);

}  // namespace orlin::host
