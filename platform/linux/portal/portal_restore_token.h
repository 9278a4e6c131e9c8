// A portal's restore token, kept owner-only in the helper's XDG state directory
// ($XDG_STATE_HOME/orlin-helper, else ~/.local/state/orlin-helper; the directory 0700, the file
// 0600), so the desktop's consent is asked once and not at every start.
#pragma once

#include <string>

namespace orlin::platform::portal {

class RestoreTokenFile {
 public:
  // `path` of the file; see `defaultPath`.
  explicit RestoreTokenFile(std::string path) : path_(std::move(path)) {}

  // The helper's file named `name` in its state directory; "" when no home is known.
  static std::string defaultPath(const std::string& name);

  // The kept token, "" when there is none or the file is not a small regular file of ours.
  std::string load() const;
  // Replaces the kept token (written beside it and renamed into place). False on failure.
  bool save(const std::string& token) const;
  void remove() const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace orlin::platform::portal
