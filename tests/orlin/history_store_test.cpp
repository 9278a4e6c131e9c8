// The dictation history in SQLite: order, limits, reopening, and text that needs quoting.
#include "orlin/history_store.h"
#include "orlin/safe_text.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orlin::host {
namespace {

using orlin::testing::TempDir;

// Runs HistoryStore on real database files in a temporary folder: entries are added, read back
// with latest or read, and in some tests printed with formatDictation. This helper builds entries
// whose raw and final text are equal. Where a file is reopened or damaged, the first store sits in
// an inner block so that it is destroyed beforehand.
Dictation make(double time, const std::string& text) {
  return {time, "Zenity", "dictation", text, text, ""};
}

TEST(HistoryStore, KeepsDictationsAcrossReopeningAndGivesTheLatestOldestFirst) {
  TempDir dir;
  const std::string file = dir.path() + "/history.sqlite";
  {
    HistoryStore store(file);
    ASSERT_TRUE(store.ok()) << store.error();
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE(store.add(make(1000 + i, "text " + std::to_string(i))));
  }
  HistoryStore store(file);
  ASSERT_TRUE(store.ok());
  auto latest = store.latest(3);
  ASSERT_EQ(latest.size(), 3u);
  // Of the five entries latest(3) picks the newest three, then returns them oldest first: 3, 4, 5.
  EXPECT_EQ(latest[0].finalText, "text 3");
  EXPECT_EQ(latest[2].finalText, "text 5");
  EXPECT_DOUBLE_EQ(latest[2].time, 1005);
  EXPECT_EQ(store.latest(100).size(), 5u);
  EXPECT_TRUE(store.latest(0).empty());
}

TEST(HistoryStore, StoresEveryFieldVerbatim) {
  TempDir dir;
  HistoryStore store(dir.path() + "/h.sqlite");
  // The quotes and the SQL must come back as plain data. The literal is split before the "e"
  // because that letter is a hex digit and would extend the escape before it.
  const Dictation d{1765720000.25, "Firefox \"Nightly\"", "command", "it's; DROP TABLE dictations; --",
                    "Gr\xC3\xBC\xC3\x9F" "e\nzweite Zeile", "/data/audio/x.wav"};
  ASSERT_TRUE(store.add(d));
  auto back = store.latest(1);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].app, d.app);
  EXPECT_EQ(back[0].mode, d.mode);
  EXPECT_EQ(back[0].rawText, d.rawText);
  EXPECT_EQ(back[0].finalText, d.finalText);
  EXPECT_EQ(back[0].audioPath, d.audioPath);
  const std::string printed = formatDictation(back[0]);
  EXPECT_NE(printed.find("Firefox \"Nightly\"  [command]"), std::string::npos) << printed;
  EXPECT_NE(printed.find("heard: it's; DROP"), std::string::npos);
  EXPECT_NE(printed.find("audio: /data/audio/x.wav"), std::string::npos);
}

TEST(HistoryStore, AnUnusableFileIsReportedNotCrashed) {
  TempDir dir;
  HistoryStore store(dir.path() + "/missing/folder/h.sqlite");
  EXPECT_FALSE(store.ok());
  EXPECT_FALSE(store.error().empty());
  EXPECT_FALSE(store.add(make(1, "x")));
  // An empty list is also what a history without entries gives; the failed result of read is what
  // tells the two apart.
  EXPECT_TRUE(store.latest(5).empty());
  EXPECT_FALSE(store.read(5));
}

TEST(HistoryStore, ADamagedDatabaseIsAnErrorNotAnEmptyHistory) {
  TempDir dir;
  const std::string file = dir.path() + "/history.sqlite";
  {
    HistoryStore store(file);
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(store.add(make(i, std::string(400, 'a' + i % 26))));
  }
  // Every page after the first (the schema) is overwritten, as a failing disk might.
  {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(0, std::ios::end);
    const long long size = f.tellg();
    // 200 entries with 400 bytes in both text fields make at least 160000 bytes, well above the
    // 32768 required, so the loop has many pages to damage.
    ASSERT_GT(size, 8 * 4096);
    for (long long at = 4096; at < size; at += 4096) {
      f.seekp(at);
      f << std::string(64, '\xA5');
    }
  }
  HistoryStore store(file);
  // The first 4096 bytes are intact, so opening succeeds and the damage shows only when rows are
  // read.
  ASSERT_TRUE(store.ok()) << store.error();
  EXPECT_FALSE(store.read(20));
  EXPECT_NE(store.error().find("malformed"), std::string::npos) << store.error();
}

TEST(HistoryStore, PrintedTextCarriesNoControlCharactersOrEscapeSequences) {
  struct Case {
    std::string stored, printed;
  };
  // EF BF BD is U+FFFD, the replacement character. A tab becomes a space instead, and valid
  // multi-byte text passes unchanged. In the broken case C3 lacks its continuation byte and gives
  // one replacement; F8 and 88 give one each.
  const std::vector<Case> cases{
      {"\x1b]0;owned\x07Terminal", "\xEF\xBF\xBD]0;owned\xEF\xBF\xBDTerminal"},
      {"\x1b[2J\x1b[31mred", "\xEF\xBF\xBD[2J\xEF\xBF\xBD[31mred"},
      {"\xC2\x9B" "31m C1 CSI", "\xEF\xBF\xBD" "31m C1 CSI"},
      {"tab\there\rreturn\x7f", "tab here\xEF\xBF\xBDreturn\xEF\xBF\xBD"},
      {"\xE2\x80\xAEtxt.exe", "\xEF\xBF\xBDtxt.exe"},  // right-to-left override
      {"broken \xC3 utf-8 \xF8\x88", "broken \xEF\xBF\xBD utf-8 \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x98\x80", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printableText(c.stored), c.printed) << c.stored;
    // App name, raw text and final text all carry the sequence, so a leak through any of them is
    // caught. The added newline must survive as a line break.
    const std::string printed = formatDictation({0, c.stored, "dictation", c.stored, c.stored + "\nline two", ""});
    EXPECT_EQ(printed.find('\x1b'), std::string::npos) << printed;
    EXPECT_EQ(printed.find("\xC2\x9B"), std::string::npos) << printed;
    EXPECT_NE(printed.find("  " + c.printed + "\n  line two\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("  " + c.printed + "\n"), std::string::npos) << printed;
  }
}

}  // namespace
}  // namespace orlin::host
