// A set of the five modifier names ("ctrl", "opt", "shift", "cmd", "fn"), held as bits so that
// comparing and copying it never allocates.
#pragma once

#include "platform/event_tap.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlin {

class ModifierSet {
 public:
  constexpr ModifierSet() = default;
  constexpr explicit ModifierSet(uint8_t bits) : bits_(bits) {}
  // Unknown names are ignored.
  ModifierSet(std::initializer_list<std::string_view> names);

  // The bit of a modifier name; absent for any other string.
  static std::optional<uint8_t> bitOf(std::string_view name);
  // "ctrl", "opt", "shift", "cmd" from event flags, and "fn" exactly when `fnHeld`.
  static ModifierSet fromFlags(uint64_t flags, bool fnHeld) {
    uint8_t bits = 0;
    if (flags & platform::kFlagControl) bits |= platform::kModCtrl;
    if (flags & platform::kFlagAlternate) bits |= platform::kModOpt;
    if (flags & platform::kFlagShift) bits |= platform::kModShift;
    if (flags & platform::kFlagCommand) bits |= platform::kModCmd;
    if (fnHeld) bits |= platform::kModFn;
    return ModifierSet(bits);
  }

  constexpr uint8_t bits() const { return bits_; }
  constexpr bool empty() const { return bits_ == 0; }
  bool contains(std::string_view name) const;
  constexpr bool containsBits(uint8_t bits) const { return (bits_ & bits) == bits; }
  void insert(uint8_t bit) { bits_ |= bit; }
  size_t size() const;
  // The names, sorted in ascending string order ("cmd", "ctrl", "fn", "opt", "shift").
  std::vector<std::string> names() const;

  constexpr bool operator==(const ModifierSet&) const = default;

 private:
  uint8_t bits_ = 0;
};

}  // namespace orlin
