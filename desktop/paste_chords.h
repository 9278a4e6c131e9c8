// How each application pastes and copies: the keystroke that pastes the clipboard in the focused
// application, and whether it pastes the primary selection instead; the keystroke that copies its
// selection, or none where the selection already is the primary selection. Most applications use
// Ctrl+V and Ctrl+C; terminals keep those for the programs inside them (Ctrl+C interrupts the
// running program) and use chords of their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orlin {

struct PasteChord {
  uint16_t key = 0;      // virtual key code
  uint64_t flags = 0;    // platform::KeyFlags
  bool primary = false;  // the application pastes the primary selection with this chord
  bool operator==(const PasteChord&) const = default;
};

namespace PasteChords {

inline constexpr uint16_t kInsert = 114;

// Ctrl+V (Command is posted as Control).
PasteChord ordinary();
// The chord of most terminals: Ctrl+Shift+V.
PasteChord terminal();

// The chord of a known application, by its application id or window class (either spelling,
// case ignored); false when the application is not in the table.
bool known(std::string_view appId, PasteChord* chord);

// The chord for the front application: the table first, then a focused terminal (told by the
// accessibility role) pastes as terminals do, else Ctrl+V.
PasteChord forApplication(std::string_view appId, std::string_view appName, bool focusIsTerminal);

// The copy chords: Ctrl+C (Command is posted as Control), and Ctrl+Shift+C of most terminals.
PasteChord ordinaryCopy();
PasteChord terminalCopy();
// How the front application copies, found as forApplication finds the paste. `primary`: there is
// nothing to press, the application's selection is the primary selection (xterm, rxvt).
PasteChord copyForApplication(std::string_view appId, std::string_view appName, bool focusIsTerminal);

}  // namespace PasteChords

}  // namespace orlin
