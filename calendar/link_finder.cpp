#include "calendar/link_finder.h"

#include <libpsl.h>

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

// The Public Suffix List (libpsl, with the list the system keeps up to date), loaded once.
const psl_ctx_t* suffixList() {
  static const psl_ctx_t* list = psl_latest(nullptr);
  return list;
}

bool isHostChar(unsigned char c) { return isAsciiAlnum(c) || c == '-' || c == '.'; }

// A host name written without a scheme: two or more labels of letters, digits and inner hyphens,
// ending in a top-level domain the Public Suffix List knows, and more than a bare suffix.
bool isKnownDomain(const std::string& host) {
  const psl_ctx_t* list = suffixList();
  if (!list || host.size() > 253 || host.find('.') == std::string::npos) return false;
  size_t start = 0;
  for (;;) {
    const size_t dot = std::min(host.find('.', start), host.size());
    const std::string label = host.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    if (dot == host.size()) break;
    start = dot + 1;
  }
  std::string lower = host;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  const std::string tld = lower.substr(lower.rfind('.') + 1);
  if (!std::all_of(tld.begin(), tld.end(), [](unsigned char c) { return isAsciiAlpha(c); })) return false;
  // Without the implicit "*" rule, so that only listed top-level domains count.
  if (!psl_is_public_suffix2(list, tld.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE)) return false;
  return psl_registrable_domain(list, lower.c_str()) != nullptr;
}

// The link written without a scheme that starts at `at` ("zoom.us/j/123",
// "meet.google.com/abc-defg-hij"), or "" when there is none.
std::string bareLinkAt(const std::string& text, size_t at) {
  size_t hostEnd = at;
  while (hostEnd < text.size() && isHostChar(static_cast<unsigned char>(text[hostEnd]))) ++hostEnd;
  const char next = hostEnd < text.size() ? text[hostEnd] : ' ';
  std::string candidate =
      trimLinkEnd(text.substr(at, (next == '/' || next == '?' || next == '#' || next == ':' ? linkEnd(text, at) : hostEnd) - at));
  size_t host = std::min(candidate.find_first_of("/?#:"), candidate.size());
  if (host < candidate.size() && candidate[host] == ':') {
    // A port: digits up to the path; anything else ends the link at the host.
    const size_t portEnd = std::min(candidate.find_first_of("/?#", host), candidate.size());
    const std::string port = candidate.substr(host + 1, portEnd - host - 1);
    if (port.empty() || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
      candidate.resize(host);
  }
  return isKnownDomain(candidate.substr(0, host)) ? candidate : "";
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
    // Nothing inside a mail address is a link: its domain after "@", nor its local part before.
    size_t hostEnd = i;
    while (hostEnd < text.size() && isHostChar(static_cast<unsigned char>(text[hostEnd]))) ++hostEnd;
    if ((i > 0 && text[i - 1] == '@') || (hostEnd < text.size() && text[hostEnd] == '@')) {
      i = std::max(linkEnd(text, i), i + 1);
      continue;
    }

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
    } else if (std::string bare = bareLinkAt(text, i); !bare.empty()) {
      // Written without a scheme, as invitations often are: given "http://" as a browser would.
      if (std::find(links.begin(), links.end(), "http://" + bare) == links.end()) links.push_back("http://" + bare);
      i += bare.size();
      continue;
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
