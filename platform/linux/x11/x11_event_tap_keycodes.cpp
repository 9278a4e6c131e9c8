/*
 * Translates key codes and button numbers between X and the helper, in both directions. The key
 * pairs are expanded at compile time into one array indexed by X keycode; the forward lookup
 * indexes it and the reverse lookup scans it, so the two cannot disagree. Buttons need no table,
 * only a shift.
 */
#include "platform/linux/x11/x11_event_tap_keycodes.h"

#include <array>
#include <utility>

namespace orlin::platform::x11 {

namespace {

// (evdev code, virtual key code)
constexpr std::pair<uint16_t, uint16_t> kEvdevToVirtual[] = {
    {1, 53},    {2, 18},    {3, 19},    {4, 20},    {5, 21},    {6, 23},    {7, 22},    {8, 26},
    {9, 28},    {10, 25},   {11, 29},   {12, 27},   {13, 24},   {14, 51},   {15, 48},   {16, 12},
    {17, 13},   {18, 14},   {19, 15},   {20, 17},   {21, 16},   {22, 32},   {23, 34},   {24, 31},
    {25, 35},   {26, 33},   {27, 30},   {28, 36},   {29, 59},   {30, 0},    {31, 1},    {32, 2},
    {33, 3},    {34, 5},    {35, 4},    {36, 38},   {37, 40},   {38, 37},   {39, 41},   {40, 39},
    {41, 50},   {42, 56},   {43, 42},   {44, 6},    {45, 7},    {46, 8},    {47, 9},    {48, 11},
    {49, 45},   {50, 46},   {51, 43},   {52, 47},   {53, 44},   {54, 60},   {55, 67},   {56, 58},
    {57, 49},   {58, 57},   {59, 122},  {60, 120},  {61, 99},   {62, 118},  {63, 96},   {64, 97},
    {65, 98},   {66, 100},  {67, 101},  {68, 109},  {69, 71},   {71, 89},   {72, 91},   {73, 92},
    {74, 78},   {75, 86},   {76, 87},   {77, 88},   {78, 69},   {79, 83},   {80, 84},   {81, 85},
    {82, 82},   {83, 65},   {86, 10},   {87, 103},  {88, 111},  {96, 76},   {97, 62},   {98, 75},
    {99, 105},  {100, 61},  {102, 115}, {103, 126}, {104, 116}, {105, 123}, {106, 124}, {107, 119},
    {108, 125}, {109, 121}, {110, 114}, {111, 117}, {113, 74},  {114, 73},  {115, 72},  {117, 81},
    {125, 55},  {126, 54},  {127, 110}, {183, 105}, {184, 107}, {185, 113}, {186, 106}, {187, 64},
    {188, 79},  {189, 80},  {190, 90},
};

constexpr unsigned kEvdevOffset = 8;
// Marks an empty slot. Zero cannot do so, because it is a real virtual key code (evdev 30).
constexpr uint16_t kNone = 0xFFFF;

// Evdev 30 lands in slot 38, which then holds 0. If an evdev code were listed twice, its first
// pair would win.
constexpr std::array<uint16_t, 256> buildTable() {
  std::array<uint16_t, 256> t{};
  for (auto& v : t) v = kNone;
  for (auto [evdev, code] : kEvdevToVirtual)
    if (evdev + kEvdevOffset < t.size() && t[evdev + kEvdevOffset] == kNone) t[evdev + kEvdevOffset] = code;
  return t;
}
constexpr auto kTable = buildTable();

}  // namespace

std::optional<uint16_t> virtualKeyCode(unsigned xKeycode) {
  if (xKeycode >= kTable.size() || kTable[xKeycode] == kNone) return std::nullopt;
  return kTable[xKeycode];
}

// Code 105 is listed for evdev 99 and 183, so it gives 107 and 191, in ascending order. A code in
// no slot gives an empty list.
std::vector<unsigned> xKeycodes(uint16_t virtualKeyCode) {
  std::vector<unsigned> out;
  for (unsigned k = 0; k < kTable.size(); ++k)
    if (kTable[k] == virtualKeyCode) out.push_back(k);
  return out;
}

std::optional<int64_t> shortcutButton(unsigned xButton) {
  if (xButton == 2) return 2;
  // Button 8 becomes 3 and button 9 becomes 4; 1 and 3 to 7 fall through to no value.
  if (xButton >= 8) return static_cast<int64_t>(xButton) - 5;
  return std::nullopt;
}

// The inverse of shortcutButton for 2 and up: 3 gives 8. Lower numbers also give X button 2.
unsigned xButton(int64_t shortcutButton) {
  return shortcutButton <= 2 ? 2u : static_cast<unsigned>(shortcutButton + 5);
}

}  // namespace orlin::platform::x11
