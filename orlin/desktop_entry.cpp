/*
 * Builds desktop entry text and installs or removes it as the autostart file. setAutostart()
 * derives the path from the settings folder, writes an entry for the running executable beside the
 * final file and renames it into place, then asks buildTreeOf() whether to add a note about a
 * build folder. Failures come back as false with the reason in message.
 */
#include "orlin/desktop_entry.h"

#include "orlin/xdg_paths.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace orlin::host {
namespace {

// Quoted for the Exec key when it holds characters that the key treats specially.
std::string execArgument(const std::string& path) {
  if (path.find_first_of(" \t\n\"'\\><~|&;$*?#()`%") == std::string::npos) return path;
  std::string out = "\"";
  for (char c : path) {
    if (c == '\\') {
      out += "\\\\\\\\";  // escaped once as a string value, once inside the quotes
      continue;
    }
    // Two backslashes are written: reading the string value leaves one, which then escapes the
    // character inside the quotes. So a$b is written a\\$b.
    if (c == '"' || c == '`' || c == '$') out += "\\\\";
    // A single percent sign would start a field code in the Exec key; a doubled one stands for
    // itself.
    if (c == '%') {
      out += "%%";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// readlink adds no terminating zero, so the string is built from the length it returns. If it
// fails, the bare name leaves the lookup to PATH.
std::string thisProgram() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? std::string(self, static_cast<size_t>(n)) : "orlin";
}

}  // namespace

std::string buildTreeOf(const std::string& program) {
  // A CMake build folder holds CMakeCache.txt beside its programs or above them.
  std::string dir = program.substr(0, program.find_last_of('/'));
  // For /home/u/src/build/bin/orlin this tries /home/u/src/build/bin, /home/u/src/build and
  // /home/u/src, and it stops early at the root, where dir becomes empty.
  for (int up = 0; up < 3 && !dir.empty(); ++up) {
    if (access((dir + "/CMakeCache.txt").c_str(), F_OK) == 0) return dir;
    dir = dir.substr(0, dir.find_last_of('/'));
  }
  return "";
}

std::string desktopEntry(const std::string& exec, bool autostart) {
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Orlin\n"
      "GenericName=Dictation\n"
      "Comment=Hold a shortcut, speak, and the text is typed where you are; meeting notes\n"
      "Exec=" + execArgument(exec) + "\n"
      "Icon=orlin\n"
      "Terminal=false\n"
      "Categories=Utility;Accessibility;\n"
      "Keywords=dictation;speech;voice;transcription;meeting;notes;\n"
      "StartupNotify=false\n";
  if (autostart) text += "X-GNOME-Autostart-enabled=true\nX-GNOME-Autostart-Delay=2\n";
  return text;
}

std::string autostartFile(const std::string& configDir) {
  // Cuts the last component: /home/u/.config/orlin gives /home/u/.config. configDir must not end
  // in a slash, or just that slash would go.
  const std::string base = configDir.substr(0, configDir.find_last_of('/'));
  return base + "/autostart/orlin.desktop";
}

bool setAutostart(const std::string& configDir, bool on, std::string& message) {
  const std::string file = autostartFile(configDir);
  if (!on) {
    if (unlink(file.c_str()) == 0) {
      message = "Orlin no longer starts with the desktop (removed " + file + ").";
      return true;
    }
    // A missing entry is success, so turning autostart off twice does no harm.
    if (errno == ENOENT) {
      message = "Orlin does not start with the desktop (there is no " + file + ").";
      return true;
    }
    message = "cannot remove " + file + ": " + std::strerror(errno);
    return false;
  }
  const std::string dir = file.substr(0, file.find_last_of('/'));
  if (!makeDirectories(dir, 0755)) {
    message = "cannot create " + dir;
    return false;
  }
  // In the same folder, so the rename stays on one filesystem and replaces the old entry in one
  // step; a half-written entry never has the final name.
  const std::string temporary = file + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << desktopEntry(thisProgram(), true);
    // Flushing brings out write errors before the rename, and a failed open shows up here too. The
    // block then closes the file.
    if (!out.flush()) {
      message = "cannot write " + temporary;
      return false;
    }
  }
  if (std::rename(temporary.c_str(), file.c_str()) != 0) {
    message = "cannot write " + file + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    return false;
  }
  message = "Orlin starts with the desktop from the next login (" + file + ").";
  const std::string program = thisProgram();
  if (const std::string tree = buildTreeOf(program); !tree.empty())
    message += "\nNote: this orlin runs from the build folder " + tree +
               ", and the entry points there: it stops working when that folder is rebuilt elsewhere or "
               "removed. Install Orlin (the README's \"Installing it\") and run the installed orlin "
               "autostart on to point it at /usr/bin/orlin.";
  return true;
}

}  // namespace orlin::host
