// Watches the calendar root, its account folders and their collections with inotify, on a
// thread of its own; folders that appear later are watched as they appear. A root that goes away
// is waited for (its parent folder watched, and looked for every second) and watched again when
// it is made again.
#pragma once

#include "calendar/store_watcher.h"

#include <map>
#include <string>
#include <thread>

namespace orlin {

class InotifyStoreWatcher final : public StoreWatcher {
 public:
  explicit InotifyStoreWatcher(std::string root);
  ~InotifyStoreWatcher() override;  // stops the thread
  InotifyStoreWatcher(const InotifyStoreWatcher&) = delete;
  InotifyStoreWatcher& operator=(const InotifyStoreWatcher&) = delete;

  bool start(std::function<void()> onChange) override;

 private:
  void run(std::function<void()> onChange);
  // Watches `folder` and, above the collection level, the folders in it.
  void watchTree(const std::string& folder, int depth);
  bool readEvents();  // true when something changed
  bool rootWatched() const;
  // The root gone: watches its parent folder for it to come back (when it can).
  void awaitRoot();
  // Watches the root again if it is back; true when it is.
  bool rootBack();

  std::string root_;
  int inotify_ = -1;
  int wake_ = -1;
  std::thread thread_;
  std::map<int, std::pair<std::string, int>> watches_;  // descriptor -> folder, depth (watcher thread)
  int parentWatch_ = -1;  // the root's parent while the root is gone (watcher thread)
};

}  // namespace orlin
