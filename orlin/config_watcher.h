// Watches the configuration file with inotify on the GLib main loop and reports, once a burst
// of changes has settled, that it was written, replaced or removed. It watches the folder that
// holds the file, that folder's parent (so a folder removed and made again is watched again),
// and, when the file is a symbolic link, the folder of the link's target (dotfile managers keep
// the real file elsewhere). The watches are laid anew after every relevant change.
#pragma once

#include <glib.h>

#include <functional>
#include <map>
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
  void watchAll();
  void watch(const std::string& directory, const std::string& name);

  std::string directory_, fileName_;
  std::function<void()> onChange_;
  int fd_ = -1;
  guint watch_ = 0, timer_ = 0;
  std::map<int, std::string> names_;  // watch descriptor -> the name that matters in its folder
};

}  // namespace orlin::host
