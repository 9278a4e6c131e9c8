#include "orlin/config_watcher.h"

#include <glib-unix.h>

#include <sys/inotify.h>
#include <unistd.h>

namespace orlin::host {

namespace {
constexpr guint kSettleMs = 150;  // editors write a file in several steps
}

ConfigWatcher::ConfigWatcher(std::string directory, std::string fileName, std::function<void()> onChange)
    : fileName_(std::move(fileName)), onChange_(std::move(onChange)) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  if (inotify_add_watch(fd_, directory.c_str(),
                        IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_MODIFY) < 0) {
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

gboolean ConfigWatcher::readable(gint fd, GIOCondition, gpointer self) {
  auto* watcher = static_cast<ConfigWatcher*>(self);
  alignas(inotify_event) char buffer[8192];
  bool relevant = false;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && watcher->fileName_ == event->name) relevant = true;
      if (event->mask & IN_Q_OVERFLOW) relevant = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  if (relevant) {
    if (watcher->timer_) g_source_remove(watcher->timer_);
    watcher->timer_ = g_timeout_add(kSettleMs, settled, watcher);
  }
  return G_SOURCE_CONTINUE;
}

gboolean ConfigWatcher::settled(gpointer self) {
  auto* watcher = static_cast<ConfigWatcher*>(self);
  watcher->timer_ = 0;
  watcher->onChange_();
  return G_SOURCE_REMOVE;
}

}  // namespace orlin::host
