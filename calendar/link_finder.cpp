#include "calendar/link_finder.h"

#include <algorithm>
#include <cctype>

namespace orlin {

namespace {

bool isAsciiAlpha(unsigned char c) { return std::isalpha(c) && c < 0x80; }
bool isAsciiAlnum(unsigned char c) { return std::isalnum(c) && c < 0x80; }
bool isSchemeChar(unsigned char c) { return isAsciiAlnum(c) || c == '+' || c == '-' || c == '.'; }

bool endsLink(unsigned char c) {
  return c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == '"';
}

bool startsWithNoCase(const std::string& text, size_t at, const std::string& prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
  return true;
}

// Drops trailing punctuation and closing brackets that were not opened inside the link.
std::string trimLinkEnd(std::string link) {
  while (!link.empty()) {
    const char last = link.back();
    if (std::string(".,;:!?'").find(last) != std::string::npos) {
      link.pop_back();
      continue;
    }
    const char* open = last == ')' ? "(" : last == ']' ? "[" : last == '}' ? "{" : nullptr;
    if (open && std::count(link.begin(), link.end(), *open) < std::count(link.begin(), link.end(), last)) {
      link.pop_back();
      continue;
    }
    break;
  }
  return link;
}

size_t linkEnd(const std::string& text, size_t from) {
  size_t end = from;
  while (end < text.size() && !endsLink(static_cast<unsigned char>(text[end]))) ++end;
  return end;
}

}  // namespace

std::vector<std::string> findWebLinks(const std::string& text, size_t max) {
  std::vector<std::string> links;
  size_t i = 0;
  while (i < text.size() && links.size() < max) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool wordStart = i == 0 || !isSchemeChar(static_cast<unsigned char>(text[i - 1]));
    if (!wordStart || !isAsciiAlpha(c)) {
      ++i;
      continue;
    }
    size_t schemeEnd = i;
    while (schemeEnd < text.size() && isSchemeChar(static_cast<unsigned char>(text[schemeEnd]))) ++schemeEnd;

    std::string candidate;
    bool web = false;
    if (startsWithNoCase(text, schemeEnd, "://")) {
      std::string scheme = text.substr(i, schemeEnd - i);
      std::transform(scheme.begin(), scheme.end(), scheme.begin(), ::tolower);
      candidate = trimLinkEnd(text.substr(i, linkEnd(text, i) - i));
      web = (scheme == "http" || scheme == "https") && candidate.size() > schemeEnd - i + 3;
    } else if (startsWithNoCase(text, i, "mailto:")) {
      candidate = text.substr(i, linkEnd(text, i) - i);  // a mail link: skipped whole
    } else if (startsWithNoCase(text, i, "www.")) {
      std::string host = trimLinkEnd(text.substr(i, linkEnd(text, i) - i));
      web = host.size() > 4 && host.find('.', 4) != std::string::npos;
      candidate = host;
      if (web) {
        if (std::find(links.begin(), links.end(), "http://" + host) == links.end())
          links.push_back("http://" + host);
        i += host.size();
        continue;
      }
    }
    if (candidate.empty()) {
      i = schemeEnd;
      continue;
    }
    if (web && std::find(links.begin(), links.end(), candidate) == links.end()) links.push_back(candidate);
    i += candidate.size();
  }
  return links;
}

}  // namespace orlin
