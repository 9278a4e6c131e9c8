#include "desktop/paste_chords.h"

#include "desktop/keys.h"
#include "platform/keys.h"

#include <algorithm>
#include <cctype>

namespace orlin::PasteChords {

namespace {

enum class Kind { terminal, primaryTerminal };

struct KnownApplication {
  const char* id;  // lower case: an application id or a window class
  Kind kind;
};

// Terminals by the names their windows carry on X11 (window class, GTK application id) and on
// Wayland (app id). xterm and rxvt paste the primary selection with Shift+Insert and nothing with
// Ctrl+Shift+V; the others paste the clipboard with Ctrl+Shift+V.
constexpr KnownApplication kApplications[] = {
    {"xterm", Kind::primaryTerminal},
    {"uxterm", Kind::primaryTerminal},
    {"urxvt", Kind::primaryTerminal},
    {"rxvt", Kind::primaryTerminal},
    {"foot", Kind::terminal},
    {"footclient", Kind::terminal},
    {"org.gnome.terminal", Kind::terminal},
    {"gnome-terminal", Kind::terminal},
    {"gnome-terminal-server", Kind::terminal},
    {"org.gnome.console", Kind::terminal},
    {"kgx", Kind::terminal},
    {"org.gnome.ptyxis", Kind::terminal},
    {"konsole", Kind::terminal},
    {"org.kde.konsole", Kind::terminal},
    {"xfce4-terminal", Kind::terminal},
    {"mate-terminal", Kind::terminal},
    {"lxterminal", Kind::terminal},
    {"qterminal", Kind::terminal},
    {"terminator", Kind::terminal},
    {"tilix", Kind::terminal},
    {"com.gexperts.tilix", Kind::terminal},
    {"alacritty", Kind::terminal},
    {"kitty", Kind::terminal},
    {"org.wezfurlong.wezterm", Kind::terminal},
    {"wezterm", Kind::terminal},
    {"sakura", Kind::terminal},
    {"terminology", Kind::terminal},
    {"st", Kind::terminal},
    {"st-256color", Kind::terminal},
};

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

PasteChord ordinary() { return {Keys::kV, platform::KeyFlags::command, false}; }

PasteChord terminal() { return {Keys::kV, platform::KeyFlags::control | platform::KeyFlags::shift, false}; }

bool known(std::string_view appId, PasteChord* chord) {
  const std::string id = lower(appId);
  if (id.empty()) return false;
  for (const auto& app : kApplications) {
    if (id != app.id) continue;
    *chord = app.kind == Kind::primaryTerminal ? PasteChord{kInsert, platform::KeyFlags::shift, true} : terminal();
    return true;
  }
  return false;
}

PasteChord forApplication(std::string_view appId, std::string_view appName, bool focusIsTerminal) {
  PasteChord chord;
  if (known(appId, &chord) || known(appName, &chord)) return chord;
  return focusIsTerminal ? terminal() : ordinary();
}

PasteChord ordinaryCopy() { return {Keys::kC, platform::KeyFlags::command, false}; }

PasteChord terminalCopy() { return {Keys::kC, platform::KeyFlags::control | platform::KeyFlags::shift, false}; }

PasteChord copyForApplication(std::string_view appId, std::string_view appName, bool focusIsTerminal) {
  PasteChord paste;
  if (known(appId, &paste) || known(appName, &paste)) return paste.primary ? PasteChord{0, 0, true} : terminalCopy();
  return focusIsTerminal ? terminalCopy() : ordinaryCopy();
}

}  // namespace orlin::PasteChords
