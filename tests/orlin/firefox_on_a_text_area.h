// Firefox ESR with a profile of its own on a local page (one whose text area has the focus). Its
// first-run pages are off (a person's Firefox is past them), and everything it would send beyond
// this machine goes to a closed local port. Start it with MOZ_DISABLE_NONLOCAL_CONNECTIONS=1 too.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orlin::testing {

inline constexpr const char* kFirefoxPageTitle = "Dictation page";

// Writes a page titled `title` with `body` and the profile into `dir`; the command line that
// opens the page.
inline std::vector<std::string> firefoxOnAPage(const std::string& dir, const std::string& title, const std::string& body) {
  std::filesystem::create_directories(dir + "/profile");
  std::ofstream(dir + "/page.html") << "<!doctype html><html><head><meta charset=\"utf-8\"><title>" << title
                                    << "</title></head><body>" << body << "</body></html>\n";
  std::ofstream prefs(dir + "/profile/user.js");
  for (const char* pref :
       {"\"browser.shell.checkDefaultBrowser\", false", "\"browser.startup.homepage_override.mstone\", \"ignore\"",
        "\"browser.aboutwelcome.enabled\", false", "\"datareporting.policy.dataSubmissionEnabled\", false",
        "\"toolkit.telemetry.reportingpolicy.firstRun\", false", "\"app.update.disabledForTesting\", true",
        "\"network.proxy.type\", 1", "\"network.proxy.http\", \"127.0.0.1\"", "\"network.proxy.http_port\", 9",
        "\"network.proxy.ssl\", \"127.0.0.1\"", "\"network.proxy.ssl_port\", 9", "\"network.proxy.socks\", \"127.0.0.1\"",
        "\"network.proxy.socks_port\", 9", "\"network.proxy.socks_remote_dns\", true", "\"network.proxy.no_proxies_on\", \"\"",
        "\"network.dns.disablePrefetch\", true", "\"network.captive-portal-service.enabled\", false",
        "\"network.connectivity-service.enabled\", false"})
    prefs << "user_pref(" << pref << ");\n";
  return {"firefox-esr", "--no-remote", "--profile", dir + "/profile", "file://" + dir + "/page.html"};
}

// The page with a text area that has the focus.
inline std::vector<std::string> firefoxOnATextArea(const std::string& dir) {
  return firefoxOnAPage(dir, kFirefoxPageTitle, "<textarea rows=\"8\" cols=\"60\" autofocus></textarea>");
}

}  // namespace orlin::testing
