// Spelled-out English numbers written as digits, as the Whisper evaluation's English normaliser
// writes them: "twenty one" -> "21", "one oh one" -> "101", "three point five" -> "3.5",
// "twenty dollars" -> "$20", "fifty percent" -> "50%", "the twenty first" -> "the 21st";
// commas between digits are expected to be gone already. Digits of any script count ("٣" -> "3").
// Unlike the reference, whose integers are unbounded, numbers stop growing at 10^37: a
// multiplier that would pass it starts a new number ("ninety decillion decillion" stays two).
// Test support.
#pragma once

#include <string>

namespace orlin::testing {

std::string normalizeEnglishNumbers(const std::string& text);

}  // namespace orlin::testing
