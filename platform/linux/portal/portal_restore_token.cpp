/*
 * Keeps one portal token in a small owner-only file. load and save both pass the token through
 * plausible, so a damaged file reads as no token and an unusable token is not written. Failures
 * come back as "" or false, and an empty path means that nothing is kept.
 */
#include "platform/linux/portal/portal_restore_token.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace orlin::platform::portal {

namespace {

constexpr size_t kMaxTokenBytes = 4096;
constexpr const char* kHelperDirectory = "orlin-helper";

std::string home() {
  // A relative HOME is ignored, since the token's place would then depend on the working
  // directory; the password entry is asked next.
  if (const char* h = std::getenv("HOME"); h && *h == '/') return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir == '/') return pw->pw_dir;
  return "";
}

// Creates `path` and its missing parents with mode 0700.
bool makeDirectories(const std::string& path) {
  // The search starts at 1 to skip the leading slash: "/a/b" makes "/a", then "/a/b". EEXIST is
  // also reported for a plain file, hence the directory check after the loop.
  for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A token is printable ASCII without spaces, as portals make them.
bool plausible(const std::string& token) {
  if (token.empty() || token.size() > kMaxTokenBytes) return false;
  for (unsigned char c : token)
    if (c <= 0x20 || c >= 0x7F) return false;
  return true;
}

}  // namespace

std::string RestoreTokenFile::defaultPath(const std::string& name) {
  std::string base;
  if (const char* s = std::getenv("XDG_STATE_HOME"); s && *s == '/') {
    base = s;
  } else {
    const std::string h = home();
    if (h.empty()) return "";
    base = h + "/.local/state";
  }
  return base + "/" + kHelperDirectory + "/" + name;
}

std::string RestoreTokenFile::load() const {
  if (path_.empty()) return "";
  // O_NOFOLLOW refuses a symbolic link as the file itself, and O_NONBLOCK keeps the open from
  // hanging on a FIFO.
  const int fd = open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "";
  struct stat st{};
  std::string token;
  // Checked on the open descriptor, not the path, so the file examined is the one read.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
      static_cast<size_t>(st.st_size) <= kMaxTokenBytes) {
    char buffer[kMaxTokenBytes + 1];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) token.assign(buffer, static_cast<size_t>(n));
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
  }
  close(fd);
  return plausible(token) ? token : "";
}

bool RestoreTokenFile::save(const std::string& token) const {
  if (path_.empty() || !plausible(token)) return false;
  const size_t slash = path_.rfind('/');
  // Refuses a bare name and a file directly in "/", because the directory part is about to be set
  // to mode 0700.
  if (slash == std::string::npos || slash == 0) return false;
  const std::string directory = path_.substr(0, slash);
  if (!makeDirectories(directory)) return false;
  chmod(directory.c_str(), 0700);  // ours: keep it owner-only even if made otherwise before
  std::string temporary = path_ + ".XXXXXX";
  const int fd = mkstemp(temporary.data());  // 0600
  if (fd < 0) return false;
  const std::string content = token + "\n";
  // A short write counts as failure. fsync comes before the rename, so the final name does not
  // point to content that has yet to reach the disk.
  const bool written = fchmod(fd, 0600) == 0 && write(fd, content.data(), content.size()) ==
                                                      static_cast<ssize_t>(content.size()) && fsync(fd) == 0;
  close(fd);
  // rename replaces the old token in one step; if anything failed, the old file stays as it was
  // and the temporary one goes.
  if (!written || rename(temporary.c_str(), path_.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

void RestoreTokenFile::remove() const {
  if (!path_.empty()) unlink(path_.c_str());
}

}  // namespace orlin::platform::portal
