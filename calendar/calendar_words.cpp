#include "calendar/calendar_words.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

namespace orlin::calendar_words {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int component255(double v) {
  if (!(v >= 0)) v = 0;  // also NaN
  if (v > 1) v = 1;
  return static_cast<int>(v * 255);
}

std::string wordFrom(const std::optional<std::string>& metadata, const std::map<std::string, std::string>& words) {
  if (!metadata || metadata->empty()) return "local";
  auto it = words.find(lower(*metadata));
  return it == words.end() ? "other" : it->second;
}

}  // namespace

std::string statusName(StoreAccess access, bool grantedHere) {
  switch (access) {
    case StoreAccess::absent: return grantedHere ? "fullAccess" : "notDetermined";
    case StoreAccess::unreadable: return "denied";
    case StoreAccess::readable: return "fullAccess";
  }
  return "fullAccess";
}

std::string hex(const std::optional<Rgb>& color) {
  if (!color) return "";
  char out[8];
  std::snprintf(out, sizeof out, "#%02x%02x%02x", component255(color->red), component255(color->green),
                component255(color->blue));
  return out;
}

std::optional<Rgb> parseColor(const std::string& text) {
  if (text.empty() || text[0] != '#') return std::nullopt;
  const std::string digits = text.substr(1);
  if (digits.size() != 3 && digits.size() != 6 && digits.size() != 8) return std::nullopt;
  for (char c : digits)
    if (hexDigit(c) < 0) return std::nullopt;
  auto channel = [&](int i) {
    if (digits.size() == 3) return hexDigit(digits[i]) * 17 / 255.0;
    return (hexDigit(digits[2 * i]) * 16 + hexDigit(digits[2 * i + 1])) / 255.0;
  };
  return Rgb{channel(0), channel(1), channel(2)};
}

std::string sourceType(const std::optional<std::string>& metadata) {
  static const std::map<std::string, std::string> words = {
      {"local", "local"},   {"exchange", "exchange"},     {"caldav", "caldav"},
      {"icloud", "icloud"}, {"subscribed", "subscribed"}, {"birthdays", "birthdays"}};
  return wordFrom(metadata, words);
}

std::string calendarType(const std::optional<std::string>& metadata) {
  static const std::map<std::string, std::string> words = {
      {"local", "local"},           {"caldav", "caldav"},     {"exchange", "exchange"},
      {"subscription", "subscription"}, {"birthday", "birthday"}};
  return wordFrom(metadata, words);
}

std::string participantStatus(const std::string& partstat) {
  static const std::map<std::string, std::string> words = {
      {"NEEDS-ACTION", "pending"}, {"ACCEPTED", "accepted"},   {"DECLINED", "declined"},
      {"TENTATIVE", "tentative"},  {"DELEGATED", "delegated"}, {"COMPLETED", "completed"},
      {"IN-PROCESS", "inProcess"}};
  auto it = words.find(upper(partstat));
  return it == words.end() ? "unknown" : it->second;
}

std::string participantType(const std::string& cutype) {
  static const std::map<std::string, std::string> words = {
      {"INDIVIDUAL", "person"}, {"ROOM", "room"}, {"RESOURCE", "resource"}, {"GROUP", "group"}};
  auto it = words.find(upper(cutype));
  return it == words.end() ? "unknown" : it->second;
}

}  // namespace orlin::calendar_words
