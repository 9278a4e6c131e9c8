// The one table between X keycodes (evdev code + 8) and the helper's virtual key codes (ANSI
// key positions), and between X buttons and the helper's 0-based button numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace orlin::platform::x11 {

// The virtual key code of an X keycode; absent for keys the helper has no code for.
std::optional<uint16_t> virtualKeyCode(unsigned xKeycode);
// Every X keycode with this virtual key code (usually one).
std::vector<unsigned> xKeycodes(uint16_t virtualKeyCode);

// X button 2 (middle) is button 2; X buttons 8 and up (the extra buttons) are 3 and up. The
// left and right buttons and the wheel are not shortcut buttons.
std::optional<int64_t> shortcutButton(unsigned xButton);
unsigned xButton(int64_t shortcutButton);

}  // namespace orlin::platform::x11
