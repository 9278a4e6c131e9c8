/*
 * Reports changes in a folder tree through one callback, which runs on the watcher's own thread.
 * start() places the first watches and launches run(), which sleeps in poll() on the inotify
 * descriptor and on an eventfd used for stopping. readEvents() drains what is queued, so a burst
 * of events leads to one call, and keeps the watch map in step with the folders. Once the thread
 * runs, only it touches that map and the parent watch, so they need no lock.
 */
#include "calendar/inotify_store_watcher.h"

#include "host/io.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlin {

namespace {

// root (0), accounts (1), collections (2): the item files live in the deepest level.
constexpr int kCollectionDepth = 2;
constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO |
                             IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// While the root is gone, it is looked for this often (also where its parent cannot be watched).
constexpr int kRootLookMs = 1000;

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

InotifyStoreWatcher::InotifyStoreWatcher(std::string root) : root_(std::move(root)) {}

InotifyStoreWatcher::~InotifyStoreWatcher() {
  // The thread must have ended before the descriptors it polls are closed. The callback must not
  // destroy the watcher, since a thread cannot join itself.
  if (thread_.joinable()) {
    const uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    thread_.join();
  }
  if (inotify_ >= 0) ::close(inotify_);
  if (wake_ >= 0) ::close(wake_);
}

bool InotifyStoreWatcher::start(std::function<void()> onChange) {
  // A second call keeps the running thread and its first callback; the new callback is dropped.
  if (thread_.joinable()) return true;
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (inotify_ < 0 || wake_ < 0) {
    IO::log(std::string("could not watch the calendar folder: ") + std::strerror(errno));
    return false;
  }
  // Watching begins before the thread exists, so that failure can be returned to the caller;
  // changes made meanwhile wait in the inotify queue.
  watchTree(root_, 0);
  if (watches_.empty()) {
    IO::log("could not watch the calendar folder " + root_ + ": " + std::strerror(errno));
    return false;
  }
  thread_ = std::thread([this, onChange = std::move(onChange)] { run(onChange); });
  return true;
}

void InotifyStoreWatcher::watchTree(const std::string& folder, int depth) {
  // The watch is added before the folder is listed, so a subfolder made in between is found by the
  // listing or reported as an event. If both happen, inotify returns the same descriptor again and
  // the map entry is merely rewritten.
  const int wd = ::inotify_add_watch(inotify_, folder.c_str(), kEvents | IN_ONLYDIR);
  if (wd < 0) return;
  watches_[wd] = {folder, depth};
  if (depth >= kCollectionDepth) return;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) watchTree(path, depth + 1);
  }
  ::closedir(dir);
}

bool InotifyStoreWatcher::rootWatched() const {
  for (const auto& [wd, watch] : watches_)
    if (watch.second == 0) return true;
  return false;
}

void InotifyStoreWatcher::awaitRoot() {
  if (parentWatch_ >= 0) return;
  const size_t slash = root_.find_last_of('/');
  // "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".".
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : root_.substr(0, slash);
  parentWatch_ = ::inotify_add_watch(inotify_, parent.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
}

bool InotifyStoreWatcher::rootBack() {
  if (rootWatched()) return true;
  if (!isFolder(root_)) return false;
  if (parentWatch_ >= 0) ::inotify_rm_watch(inotify_, parentWatch_);
  // The IN_IGNORED that follows the removal then matches neither this field nor the map, and is
  // skipped.
  parentWatch_ = -1;
  watchTree(root_, 0);
  // The folder can vanish again before it is watched, so the map decides the result.
  return rootWatched();
}

bool InotifyStoreWatcher::readEvents() {
  bool changed = false;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // An overflow event carries descriptor -1, which would equal an unset parentWatch_ without
      // the second test.
      if (event->wd == parentWatch_ && parentWatch_ >= 0) {
        // Only the root's coming back counts; the rest of its parent is none of ours.
        if (event->mask & IN_IGNORED) parentWatch_ = -1;
        else if ((event->mask & IN_ISDIR) && rootBack()) changed = true;
        continue;
      }
      // Events were lost, so what changed is unknown and it is reported as a change.
      if (event->mask & IN_Q_OVERFLOW) {
        changed = true;
        continue;
      }
      auto watch = watches_.find(event->wd);
      // The kernel has already dropped this watch, so only the map entry is left to remove.
      if (event->mask & IN_IGNORED) {
        if (watch != watches_.end()) watches_.erase(watch);
        continue;
      }
      changed = true;
      const bool newFolder = (event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO));
      if (newFolder && watch != watches_.end() && watch->second.second < kCollectionDepth && event->len > 0 &&
          event->name[0] != '.')
        watchTree(watch->second.first + "/" + event->name, watch->second.second + 1);
    }
  }
  if (!rootWatched()) {
    // The root went away (deleted or moved): it may be made again.
    awaitRoot();
    // The root may have been made again before its parent was watched, and no event would tell of
    // that.
    if (rootBack()) changed = true;
  }
  return changed;
}

void InotifyStoreWatcher::run(std::function<void()> onChange) {
  pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
  for (;;) {
    // With the root watched the wait has no limit, so a timeout (0) occurs only while it is gone.
    const int ready = ::poll(fds, 2, rootWatched() ? -1 : kRootLookMs);
    if (ready < 0 && errno == EINTR) continue;
    // The stop signal is tested before the events, so a stop does not wait for another callback.
    if (ready < 0 || (fds[1].revents & POLLIN)) return;
    if (ready == 0) {
      if (rootBack()) onChange();
      continue;
    }
    if ((fds[0].revents & POLLIN) && readEvents()) onChange();
  }
}

}  // namespace orlin
