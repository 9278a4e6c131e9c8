// The dictation mode.
#pragma once

#include <optional>
#include <string>

namespace orlin {

enum class Mode { dictation, handsFree, command };

inline const char* rawString(Mode mode) {
  switch (mode) {
    case Mode::dictation: return "dictation";
    case Mode::handsFree: return "handsFree";
    case Mode::command: return "command";
  }
  return "dictation";
}

// Exact, case-sensitive match of the raw string.
inline std::optional<Mode> parseMode(const std::string& raw) {
  if (raw == "dictation") return Mode::dictation;
  if (raw == "handsFree") return Mode::handsFree;
  if (raw == "command") return Mode::command;
  return std::nullopt;
}

}  // namespace orlin
