/*
 * Turns inotify events on the file and the folders around it into one callback per burst.
 * readable() drains the descriptor and, when an event matters, lays the watches anew and restarts
 * a timer; settled() runs when that timer expires and calls onChange_. Both are GLib main loop
 * callbacks holding a bare pointer to the watcher, so the destructor removes their sources.
 */
#include "orlin/config_watcher.h"

#include <glib-unix.h>

#include <climits>
#include <cstdlib>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlin::host {

namespace {

constexpr guint kSettleMs = 150;  // editors write a file in several steps
constexpr uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_MODIFY |
                             IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the name.
std::string nameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

}  // namespace

ConfigWatcher::ConfigWatcher(std::string directory, std::string fileName, std::function<void()> onChange)
    : directory_(std::move(directory)), fileName_(std::move(fileName)), onChange_(std::move(onChange)) {
  while (directory_.size() > 1 && directory_.back() == '/') directory_.pop_back();
  // Non-blocking, because readable() reads until nothing is left; a blocking descriptor would hang
  // the main loop there.
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  watchAll();
  if (names_.empty()) {
    close(fd_);
    fd_ = -1;
    return;
  }
  watch_ = g_unix_fd_add(fd_, G_IO_IN, readable, this);
}

ConfigWatcher::~ConfigWatcher() {
  if (watch_) g_source_remove(watch_);
  if (timer_) g_source_remove(timer_);
  if (fd_ >= 0) close(fd_);
}

void ConfigWatcher::watch(const std::string& directory, const std::string& name) {
  const int wd = inotify_add_watch(fd_, directory.c_str(), kEvents | IN_ONLYDIR);
  if (wd >= 0) names_[wd] = name;
}

void ConfigWatcher::watchAll() {
  // Events still queued for a removed watch find no entry in names_ and are skipped by readable().
  for (const auto& [wd, name] : names_) inotify_rm_watch(fd_, wd);
  names_.clear();
  watch(parentOf(directory_), nameOf(directory_));
  watch(directory_, fileName_);
  const std::string file = directory_ + "/" + fileName_;
  // lstat looks at the link itself, where stat would follow it. A dangling link fails in realpath
  // and adds no third watch.
  struct stat st {};
  if (lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char target[PATH_MAX];
    if (realpath(file.c_str(), target)) watch(parentOf(target), nameOf(target));
  }
}

gboolean ConfigWatcher::readable(gint fd, GIOCondition, gpointer self) {
  auto* watcher = static_cast<ConfigWatcher*>(self);
  alignas(inotify_event) char buffer[8192];
  bool relevant = false;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      auto it = watcher->names_.find(event->wd);
      if (it != watcher->names_.end()) {
        if (event->len > 0 && it->second == event->name) relevant = true;
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) relevant = true;
      }
      // An overflow event belongs to no watch, and the lost events may have concerned the file, so
      // it counts as a change.
      if (event->mask & IN_Q_OVERFLOW) relevant = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  if (relevant) {
    // The folder may be new, the link may point elsewhere now: watch what is there now.
    watcher->watchAll();
    // Each relevant burst restarts the wait: events at 0, 100 and 200 ms give one call at 350 ms.
    if (watcher->timer_) g_source_remove(watcher->timer_);
    watcher->timer_ = g_timeout_add(kSettleMs, settled, watcher);
  }
  return G_SOURCE_CONTINUE;
}

gboolean ConfigWatcher::settled(gpointer self) {
  auto* watcher = static_cast<ConfigWatcher*>(self);
  watcher->timer_ = 0;
  // Watching comes before the callback, so a write made while it reads the file still raises an
  // event.
  watcher->watchAll();
  watcher->onChange_();
  return G_SOURCE_REMOVE;
}

}  // namespace orlin::host
