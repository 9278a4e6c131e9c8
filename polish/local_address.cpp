/*
 * Decides whether a typed address points at this machine and turns it into an endpoint to connect
 * to, or into a refusal with a message for the user. After trimming, "unix:" addresses take their
 * own branch; others are split into scheme, authority and path, and each part must pass before the
 * base URL is rebuilt from the checked pieces. Nothing is resolved or contacted, so the verdict
 * rests on the text alone. Messages carry only a cleaned copy of the address.
 */
#include "polish/local_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <algorithm>
#include <cctype>

namespace orlin {

namespace {

constexpr size_t kMaxShownLength = 200;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// Control characters become '?' so that an address cannot break up a message. The cut counts
// bytes, and the dots come on top: at most 203 in all.
std::string shown(const std::string& s) {
  std::string out;
  for (unsigned char c : s) out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  if (out.size() > kMaxShownLength) out = out.substr(0, kMaxShownLength) + "...";
  return out;
}

LocalAddressCheck refuse(const std::string& why) { return {std::nullopt, why}; }

LocalAddressCheck notLocal(const std::string& shownAddress) {
  return refuse(shownAddress +
                " is not on this machine; text is only sent to the loopback address or a Unix socket");
}

LocalAddressCheck invalid(const std::string& shownAddress) {
  return refuse(shownAddress + " is not a valid local model address");
}

bool isLoopbackV4(const std::string& host) {
  in_addr a{};
  if (inet_pton(AF_INET, host.c_str(), &a) != 1) return false;  // dotted quads only
  return (ntohl(a.s_addr) >> 24) == 127;
}

bool isLoopbackV6(const std::string& host) {
  in6_addr a{};
  if (inet_pton(AF_INET6, host.c_str(), &a) != 1) return false;
  return IN6_IS_ADDR_LOOPBACK(&a);
}

// Leaving out '%', '?' and '#' keeps escapes, queries and fragments out of the base URL.
bool isPathChar(unsigned char c) {
  return std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
}

// "" or "/a/b/" becomes the base path ending in "/v1".
std::string basePath(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  // "/a/b/" gives "/a/b/v1", while "/v1/" stays "/v1" and is not doubled.
  if (path.size() < 3 || path.compare(path.size() - 3, 3, "/v1") != 0) path += "/v1";
  return path;
}

LocalAddressCheck checkUnixSocket(const std::string& address) {
  std::string path = address.substr(5);  // after "unix:"
  if (path.rfind("//", 0) == 0) path = path.substr(2);  // unix:///run/x.sock
  // The path must be absolute and shorter than sun_path, which leaves room for the terminating
  // NUL; an embedded NUL would cut it short there.
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos ||
      path.size() >= sizeof(sockaddr_un{}.sun_path)) {
    return invalid(shown(address));
  }
  platform::LocalEndpoint endpoint;
  endpoint.baseUrl = "http://localhost/v1";
  endpoint.unixSocket = path;
  endpoint.displayName = "unix:" + shown(path);
  return {endpoint, ""};
}

}  // namespace

LocalAddressCheck checkLocalAddress(const std::string& rawAddress) {
  const std::string address = trimmed(rawAddress);
  if (address.empty()) return refuse("no local model address is set");
  if (lower(address.substr(0, 5)) == "unix:") return checkUnixSocket(address);

  const auto schemeEnd = address.find("://");
  if (schemeEnd == std::string::npos) return invalid(shown(address));
  const std::string scheme = lower(address.substr(0, schemeEnd));
  const std::string rest = address.substr(schemeEnd + 3);
  // Stopping at '?' and '#' as well puts a query or fragment into path, where the character check
  // refuses it.
  const auto authorityEnd = rest.find_first_of("/?#");
  const std::string authority = rest.substr(0, authorityEnd);
  const std::string path = authorityEnd == std::string::npos ? "" : rest.substr(authorityEnd);

  // Never show credentials given in the address.
  const auto at = authority.rfind('@');
  const std::string shownAddress =
      at == std::string::npos ? shown(address) : shown(scheme + "://" + authority.substr(at + 1) + path);
  if (scheme != "http" && scheme != "https") return notLocal(shownAddress);
  if (at != std::string::npos) return notLocal(shownAddress);

  std::string host, port;
  if (!authority.empty() && authority[0] == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) return invalid(shownAddress);
    host = authority.substr(1, close - 1);
    const std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return invalid(shownAddress);
      port = after.substr(1);
    }
    if (!isLoopbackV6(host)) return notLocal(shownAddress);
    host = "[::1]";
  } else {
    const auto colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
    if (host.empty()) return invalid(shownAddress);
    if (lower(host) == "localhost") {
      host = "127.0.0.1";  // never left to name resolution
    } else if (!isLoopbackV4(host)) {
      return notLocal(shownAddress);
    }
  }

  if (!port.empty() || authority.find(':') != std::string::npos) {
    // Five digits at most keep std::stoi from overflowing, since 99999 fits an int. Converting
    // back drops leading zeros: "08080" becomes "8080".
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
      return invalid(shownAddress);
    }
    const int value = std::stoi(port);
    if (value < 1 || value > 65535) return invalid(shownAddress);
    port = std::to_string(value);
  }

  if (!std::all_of(path.begin(), path.end(), isPathChar) || path.find("..") != std::string::npos) {
    return invalid(shownAddress);
  }

  platform::LocalEndpoint endpoint;
  endpoint.baseUrl = scheme + "://" + host + (port.empty() ? "" : ":" + port) + basePath(path);
  endpoint.displayName = shownAddress;
  return {endpoint, ""};
}

}  // namespace orlin
