/*
 * Translates modifier names to bits and back through one table, so that a set built from names and
 * the names read out of it agree.
 */
#include "shortcuts/modifier_set.h"

#include <bit>

namespace orlin {

namespace {
// In ascending string order, which is also the order names() reports.
struct Named {
  std::string_view name;
  uint8_t bit;
};
// names() walks this table from top to bottom, so its order is the order of the result: a set
// built from "shift" and "cmd" gives "cmd", then "shift". A new entry must keep the table sorted.
constexpr Named kSorted[] = {
    {"cmd", platform::kModCmd}, {"ctrl", platform::kModCtrl}, {"fn", platform::kModFn},
    {"opt", platform::kModOpt}, {"shift", platform::kModShift},
};
}  // namespace

ModifierSet::ModifierSet(std::initializer_list<std::string_view> names) {
  for (auto name : names)
    if (auto bit = bitOf(name)) bits_ |= *bit;
}

std::optional<uint8_t> ModifierSet::bitOf(std::string_view name) {
  for (const auto& n : kSorted)
    if (n.name == name) return n.bit;
  return std::nullopt;
}

bool ModifierSet::contains(std::string_view name) const {
  auto bit = bitOf(name);
  return bit && (bits_ & *bit);
}

size_t ModifierSet::size() const { return static_cast<size_t>(std::popcount(bits_)); }

std::vector<std::string> ModifierSet::names() const {
  std::vector<std::string> out;
  for (const auto& n : kSorted)
    if (bits_ & n.bit) out.emplace_back(n.name);
  return out;
}

}  // namespace orlin
