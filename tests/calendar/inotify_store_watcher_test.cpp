// The inotify watcher against a real temporary calendar folder.
#include "calendar/inotify_store_watcher.h"
#include "tests/calendar/calendar_test_support.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>

namespace orlin {
namespace {

using testing::CalendarRoot;

// Counts change batches reported on the watcher's thread.
class Changes {
 public:
  std::function<void()> callback() {
    return [this] {
      std::lock_guard lock(mutex_);
      ++count_;
      changed_.notify_all();
    };
  }
  // Waits (at most 10 s) until more than `seen` batches came; true when they did.
  bool waitBeyond(int seen) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ > seen; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

TEST(InotifyStoreWatcher, ReportsChangesAtEveryLevelOfTheStore) {
  CalendarRoot root;
  const auto existing = root.collection("work", "calendar");
  Changes changes;
  InotifyStoreWatcher watcher(root.path());
  ASSERT_TRUE(watcher.start(changes.callback()));

  // An item written into an existing collection.
  int seen = changes.count();
  root.item(existing, "a.ics", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
  EXPECT_TRUE(changes.waitBeyond(seen));

  // A new account with a new collection, then an item in it: the new folders are watched too.
  seen = changes.count();
  const auto fresh = root.collection("home", "personal");
  EXPECT_TRUE(changes.waitBeyond(seen));
  seen = changes.count();
  root.item(fresh, "b.ics", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
  EXPECT_TRUE(changes.waitBeyond(seen));

  // A rename into place (as sync tools and this helper write) and a removal.
  seen = changes.count();
  testing::writeText(root.path() + "/outside.tmp", "x");
  std::filesystem::rename(root.path() + "/outside.tmp", fresh + "/c.ics");
  EXPECT_TRUE(changes.waitBeyond(seen));
  seen = changes.count();
  std::filesystem::remove(existing + "/a.ics");
  EXPECT_TRUE(changes.waitBeyond(seen));
}

TEST(InotifyStoreWatcher, AMissingRootCannotBeWatched) {
  CalendarRoot root;
  Changes changes;
  InotifyStoreWatcher watcher(root.path() + "/missing");
  EXPECT_FALSE(watcher.start(changes.callback()));
}

TEST(InotifyStoreWatcher, StopsPromptlyWhenDestroyed) {
  CalendarRoot root;
  root.collection("a", "b");
  Changes changes;
  const auto started = std::chrono::steady_clock::now();
  {
    InotifyStoreWatcher watcher(root.path());
    ASSERT_TRUE(watcher.start(changes.callback()));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// The whole calendar folder deleted and made again (a sync tool set up afresh): it is watched
// again, the changes in it are reported.
TEST(InotifyStoreWatcher, ARootMadeAgainIsWatchedAgain) {
  CalendarRoot root;
  root.collection("work", "calendar");
  Changes changes;
  InotifyStoreWatcher watcher(root.path());
  ASSERT_TRUE(watcher.start(changes.callback()));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int seen = changes.count();
    std::filesystem::remove_all(root.path());
    EXPECT_TRUE(changes.waitBeyond(seen));
    seen = changes.count();
    const auto fresh = root.collection("home", "personal");  // the root made again with it
    EXPECT_TRUE(changes.waitBeyond(seen));
    seen = changes.count();
    root.item(fresh, "a.ics", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
    EXPECT_TRUE(changes.waitBeyond(seen));
  }
}

}  // namespace
}  // namespace orlin
