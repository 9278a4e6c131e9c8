/*
 * Turns configured shortcuts into instructions the user can follow to bind them by hand.
 * bindingDesktop picks the kind of desktop, and triggerBindingsNotice hands the list to the
 * matching notice writer. The writers share partsOf, which splits a shortcut into modifiers, key
 * and unbindable name, and triggerCommand, which builds the command to run. They only produce text
 * and change no desktop settings; resolvedProgramPath is the one function that consults the file
 * system.
 */
#include "orlin/trigger_bindings.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <optional>

namespace orlin::host {
namespace {

std::string lowered(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Only the haystack is lowercased, so `needle` must be lower case already.
bool contains(const std::string& haystack, const std::string& needle) {
  return lowered(haystack).find(needle) != std::string::npos;
}

struct Modifier {
  const char* name;    // the helper's name
  const char* sway;    // sway's modifier name
  const char* keysym;  // the left-hand key, as sway names keys
  const char* label;   // for people
};

// In the order in which shortcuts are written.
constexpr Modifier kModifiers[] = {
    {"ctrl", "Ctrl", "Control_L", "Ctrl"},
    {"opt", "Mod1", "Alt_L", "Alt"},
    {"shift", "Shift", "Shift_L", "Shift"},
    {"cmd", "Mod4", "Super_L", "Super"},
};

// The helper's key names as XKB (and so sway) names them; letters and digits are their own.
std::optional<std::string> keysymOf(const std::string& key) {
  // These names are case-sensitive in XKB. The helper's "delete" is the key people call backspace,
  // hence BackSpace.
  static const std::pair<const char*, const char*> kNamed[] = {
      {"space", "space"},       {"escape", "Escape"}, {"return", "Return"}, {"tab", "Tab"},
      {"delete", "BackSpace"},  {"backtick", "grave"}, {"slash", "slash"}, {"period", "period"},
      {"comma", "comma"},       {"semicolon", "semicolon"}, {"quote", "apostrophe"}, {"left", "Left"},
      {"right", "Right"},       {"up", "Up"},         {"down", "Down"},
  };
  for (const auto& [name, keysym] : kNamed)
    if (key == name) return std::string(keysym);
  // Tested before the function keys, so "f" alone is a letter while "f5" goes on to become "F5".
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) return key;
  const auto digit = [](unsigned char c) { return std::isdigit(c) != 0; };
  if (key.size() >= 2 && key[0] == 'f' && std::all_of(key.begin() + 1, key.end(), digit)) return "F" + key.substr(1);
  return std::nullopt;
}

// Needs a key that keysymOf accepted; an empty string would break the indexing. "f5" gives "F5"
// and "left" gives "Left".
std::string labelOfKey(const std::string& key) {
  if (key.size() == 1) return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))));
  if (key[0] == 'f' && std::isdigit(static_cast<unsigned char>(key[1]))) return "F" + key.substr(1);
  std::string label = key;
  label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
  return label;
}

// A shortcut taken apart: its modifiers (in kModifiers order), its key, and a name sway cannot
// bind (fn, a mouse button).
struct Parts {
  // Points into the constant kModifiers table, so the pointers stay valid when Parts is copied or
  // returned.
  std::vector<const Modifier*> modifiers;
  std::string key;
  std::string unbindable;
};

// Walking the table rather than the input fixes the modifier order and drops duplicates: {"shift",
// "ctrl", "a"} gives ctrl, shift and the key "a". Aliases are not resolved here, so "alt" would
// land in `unbindable`; callers pass the helper's names. With several keys the last one wins, and
// with several unbindable names the first one does.
Parts partsOf(const std::vector<std::string>& names) {
  Parts parts;
  std::vector<std::string> lower;
  for (const auto& n : names) lower.push_back(lowered(n));
  for (const auto& m : kModifiers)
    if (std::find(lower.begin(), lower.end(), m.name) != lower.end()) parts.modifiers.push_back(&m);
  for (const auto& n : lower) {
    if (std::any_of(std::begin(kModifiers), std::end(kModifiers), [&](const Modifier& m) { return n == m.name; }))
      continue;
    if (keysymOf(n))
      parts.key = n;
    else if (parts.unbindable.empty())
      parts.unbindable = n;
  }
  return parts;
}

// Unlike shortcutLabel, this writes modifiers in table order, so {"shift", "ctrl", "a"} reads
// "Ctrl+Shift+A". An unbindable name is appended in lower case.
std::string keysLabel(const std::vector<std::string>& names) {
  const Parts parts = partsOf(names);
  std::vector<std::string> words;
  for (const Modifier* m : parts.modifiers) words.emplace_back(m->label);
  if (!parts.key.empty()) words.push_back(labelOfKey(parts.key));
  if (!parts.unbindable.empty()) words.push_back(parts.unbindable);
  std::string label;
  for (const auto& word : words) label += (label.empty() ? "" : "+") + word;
  return label;
}

// A word for sh -c (sway's exec) and for GNOME's command line: quoted where it needs to be.
std::string shellWord(const std::string& word) {
  // An empty word is not plain, because without quotes it would vanish from the command line.
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':';
  });
  if (plain) return word;
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
  // quote added and the quoting reopened: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Only the helper's path is quoted. `action` and `edge` go in as they are, so they must be plain
// words.
std::string triggerCommand(const std::string& helper, const std::string& action, const char* edge) {
  return shellWord(helper) + " trigger " + action + " " + edge;
}

Notice swayNotice(const std::string& helper, const std::vector<TriggeredShortcut>& shortcuts) {
  std::string body =
      "This desktop has no shortcut portal, so sway's key bindings start Orlin's actions. Add these lines to "
      "~/.config/sway/config, then reload sway (swaymsg reload):";
  for (const auto& shortcut : shortcuts)
    for (const auto& line : swayBindings(helper, shortcut)) body += "\n" + line;
  return {"Add Orlin's shortcuts to sway", body};
}

Notice gnomeNotice(const std::string& helper, const std::vector<TriggeredShortcut>& shortcuts) {
  std::string body =
      "This desktop has no shortcut portal, so GNOME's custom shortcuts start Orlin's actions. In Settings > "
      "Keyboard > Keyboard Shortcuts > Custom Shortcuts, add:";
  std::string held;
  for (const auto& shortcut : shortcuts) {
    // A GNOME entry can carry only the press command, so just the hands-free action gets one. The
    // others are gathered in `held` for the closing explanation.
    if (shortcut.action != "handsFree") {
      held += (held.empty() ? "" : " and ") + shortcut.label + " (" + keysLabel(shortcut.names) + ")";
      continue;
    }
    const Parts parts = partsOf(shortcut.names);
    // Modifiers alone, or a name in `unbindable`, give no usable suggestion here: {"ctrl", "opt"}
    // gets the general wording, {"ctrl", "opt", "space"} gives "Ctrl+Alt+Space".
    const std::string keys = parts.key.empty() || !parts.unbindable.empty()
                                 ? "keys of your choice with a key besides the modifiers"
                                 : keysLabel(shortcut.names);
    body += "\nName: Orlin " + shortcut.label + "; Command: " + triggerCommand(helper, shortcut.action, "press") +
            "; Shortcut: " + keys;
  }
  if (!held.empty())
    body += "\nGNOME runs a custom shortcut when it is pressed, never when it is let go, so " + held +
            ", which act while held, cannot work there: dictate with hands-free, pressed once to start and again "
            "to stop.";
  return {"Add Orlin's shortcut to GNOME", body};
}

Notice otherNotice(const std::string& helper, const std::vector<TriggeredShortcut>& shortcuts) {
  std::string body =
      "This desktop has no shortcut portal, so its own key bindings start Orlin's actions. In its keyboard "
      "settings, have each shortcut run one command when pressed and another when let go:";
  for (const auto& shortcut : shortcuts)
    body += "\n" + shortcut.label + " (" + keysLabel(shortcut.names) + "): " +
            triggerCommand(helper, shortcut.action, "press") + ", then " +
            triggerCommand(helper, shortcut.action, "release");
  return {"Bind Orlin's shortcuts in your desktop", body};
}

}  // namespace

BindingDesktop bindingDesktop(const char* currentDesktop, const char* swaySocket) {
  // Building a std::string from a null pointer is undefined, so null becomes empty text.
  const std::string desktop = currentDesktop ? currentDesktop : "";
  // Checked first, so a set SWAYSOCK wins even if the desktop name mentions GNOME. The substring
  // search also handles lists such as "ubuntu:GNOME".
  if (contains(desktop, "sway") || (swaySocket && *swaySocket)) return BindingDesktop::sway;
  if (contains(desktop, "gnome")) return BindingDesktop::gnome;
  return BindingDesktop::other;
}

std::vector<std::string> swayBindings(const std::string& helper, const TriggeredShortcut& shortcut) {
  const Parts parts = partsOf(shortcut.names);
  // The answer starts with "#", so sway ignores it if it is pasted into the configuration with the
  // other lines.
  if (!parts.unbindable.empty() || (parts.key.empty() && parts.modifiers.empty()))
    return {"# " + shortcut.label + ": sway cannot bind " +
            (parts.unbindable.empty() ? std::string("an empty shortcut") : parts.unbindable) +
            "; choose other keys for it in Orlin's config.toml"};
  // The key pressed last, with the modifiers held before it.
  std::vector<std::pair<std::string, std::vector<const Modifier*>>> chords;
  if (!parts.key.empty()) {
    // Dereferencing is fine because partsOf stores a key only when keysymOf has a name for it.
    chords.push_back({*keysymOf(parts.key), parts.modifiers});
  } else {
    // Either modifier may go down last, so each takes a turn as the key: {"ctrl", "opt"} gives
    // Mod1+Control_L and Ctrl+Alt_L, four lines in all. A lone "cmd" gives just Super_L.
    for (const Modifier* last : parts.modifiers) {
      std::vector<const Modifier*> held;
      for (const Modifier* m : parts.modifiers)
        if (m != last) held.push_back(m);
      chords.push_back({last->keysym, held});
    }
  }
  std::vector<std::string> lines;
  for (const auto& [key, held] : chords) {
    std::string keys;
    for (const Modifier* m : held) keys += std::string(m->sway) + "+";
    keys += key;
    // Without --no-repeat, holding the keys would run the press command again and again.
    lines.push_back("bindsym --no-repeat " + keys + " exec " + triggerCommand(helper, shortcut.action, "press"));
    lines.push_back("bindsym --release " + keys + " exec " + triggerCommand(helper, shortcut.action, "release"));
  }
  return lines;
}

Notice triggerBindingsNotice(BindingDesktop desktop, const std::string& helper,
                             const std::vector<TriggeredShortcut>& shortcuts) {
  switch (desktop) {
    case BindingDesktop::sway: return swayNotice(helper, shortcuts);
    case BindingDesktop::gnome: return gnomeNotice(helper, shortcuts);
    case BindingDesktop::other: break;
  }
  return otherNotice(helper, shortcuts);
}

std::string resolvedProgramPath(const std::string& program) {
  // A program containing a slash skips the PATH search; a relative one is resolved by realpath
  // against the current directory.
  std::string found = program;
  if (program.find('/') == std::string::npos) {
    gchar* inPath = g_find_program_in_path(program.c_str());
    if (!inPath) return program;
    found = inPath;
    g_free(inPath);
  }
  char real[PATH_MAX];
  // If realpath fails, for instance because the file does not exist, the path found so far is
  // returned unresolved.
  return realpath(found.c_str(), real) ? std::string(real) : found;
}

}  // namespace orlin::host
