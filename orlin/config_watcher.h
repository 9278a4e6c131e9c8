// Watches the configuration folder with inotify on the GLib main loop and reports, once a burst
// of changes has settled, that the configuration file was written, replaced or removed.
#pragma once

#include <glib.h>

#include <functional>
#include <string>

namespace orlin::host {

class ConfigWatcher {
 public:
  ConfigWatcher(std::string directory, std::string fileName, std::function<void()> onChange);
  ~ConfigWatcher();
  ConfigWatcher(const ConfigWatcher&) = delete;
  ConfigWatcher& operator=(const ConfigWatcher&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  static gboolean readable(gint fd, GIOCondition condition, gpointer self);
  static gboolean settled(gpointer self);
  std::string fileName_;
  std::function<void()> onChange_;
  int fd_ = -1;
  guint watch_ = 0, timer_ = 0;
};

}  // namespace orlin::host
