// The dictation history in SQLite: order, limits, reopening, and text that needs quoting.
#include "orlin/history_store.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

namespace orlin::host {
namespace {

using orlin::testing::TempDir;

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
  EXPECT_EQ(latest[0].finalText, "text 3");
  EXPECT_EQ(latest[2].finalText, "text 5");
  EXPECT_DOUBLE_EQ(latest[2].time, 1005);
  EXPECT_EQ(store.latest(100).size(), 5u);
  EXPECT_TRUE(store.latest(0).empty());
}

TEST(HistoryStore, StoresEveryFieldVerbatim) {
  TempDir dir;
  HistoryStore store(dir.path() + "/h.sqlite");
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
  EXPECT_TRUE(store.latest(5).empty());
}

}  // namespace
}  // namespace orlin::host
