// The table of paste chords: terminals by window class or application id, whatever the case.
#include "desktop/paste_chords.h"

#include <gtest/gtest.h>

namespace orlin::testing {
namespace {

TEST(PasteChords, TerminalsByNameAndRole) {
  const PasteChord shiftInsert{PasteChords::kInsert, 0x20000, true};
  struct Case {
    const char* id;
    const char* name;
    bool terminalRole;
    PasteChord expected;
  };
  const Case cases[] = {
      {"XTerm", "XTerm", false, shiftInsert},
      {"", "UXTerm", false, shiftInsert},
      {"URxvt", "", false, shiftInsert},
      {"foot", "", false, PasteChords::terminal()},
      {"org.gnome.Terminal", "Terminal", false, PasteChords::terminal()},
      {"org.kde.konsole", "Konsole", false, PasteChords::terminal()},
      {"Alacritty", "Alacritty", false, PasteChords::terminal()},
      {"org.example.Unknown", "Unknown", true, PasteChords::terminal()},
      {"org.xfce.mousepad", "Mousepad", false, PasteChords::ordinary()},
      {"firefox-esr", "Firefox", false, PasteChords::ordinary()},
      {"", "", false, PasteChords::ordinary()},
      // A name that merely contains a terminal's is not that terminal.
      {"xterm-notes", "stylus", false, PasteChords::ordinary()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + "/" + c.name);
    EXPECT_EQ(PasteChords::forApplication(c.id, c.name, c.terminalRole), c.expected);
  }
  EXPECT_EQ(PasteChords::ordinary(), (PasteChord{9, 0x100000, false}));
  // Copies: terminals never get Ctrl+C; xterm's selection is its primary selection.
  EXPECT_EQ(PasteChords::copyForApplication("XTerm", "XTerm", false), (PasteChord{0, 0, true}));
  EXPECT_EQ(PasteChords::copyForApplication("kitty", "kitty", false), (PasteChord{8, 0x60000, false}));
  EXPECT_EQ(PasteChords::copyForApplication("org.example.Unknown", "Unknown", true), (PasteChord{8, 0x60000, false}));
  EXPECT_EQ(PasteChords::copyForApplication("firefox-esr", "Firefox", false), (PasteChord{8, 0x100000, false}));
  EXPECT_EQ(PasteChords::terminal(), (PasteChord{9, 0x60000, false}));
}

}  // namespace
}  // namespace orlin::testing
