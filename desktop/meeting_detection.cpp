#include "desktop/meeting_detection.h"

#include "host/io.h"

namespace orlin::MeetingApps {

namespace {
const char* const kSlack = "Slack";

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
}  // namespace

// The macOS bundle identifiers come first, in their fixed order. After them the identifiers the
// same apps carry on Linux: Flatpak application ids, and the WM_CLASS class names of their
// windows (used as the identifier when a window names no application id).
const std::vector<App>& apps() {
  static const std::vector<App> table = {
      {"us.zoom.xos", "Zoom"},
      {"com.microsoft.teams2", "Microsoft Teams"},
      {"com.microsoft.teams", "Microsoft Teams"},
      {"com.cisco.webexmeetingsapp", "Webex"},
      {"com.cisco.webex", "Webex"},
      {"Cisco-Systems.Spark", "Webex"},
      {"com.apple.FaceTime", "FaceTime"},
      {"com.tinyspeck.slackmacgap", kSlack},
      // Linux: Zoom (Flatpak us.zoom.Zoom; the .deb's windows are class "zoom").
      {"us.zoom.Zoom", "Zoom"},
      {"zoom", "Zoom"},
      // Linux: Teams (the former Microsoft client and the community teams-for-linux).
      {"com.microsoft.Teams", "Microsoft Teams"},
      {"com.github.IsmaelMartinez.teams_for_linux", "Microsoft Teams"},
      {"teams-for-linux", "Microsoft Teams"},
      {"Microsoft Teams", "Microsoft Teams"},
      // Linux: Webex (its windows are class "CiscoCollabHost").
      {"CiscoCollabHost", "Webex"},
      {"Webex", "Webex"},
      // Linux: Slack (Flatpak com.slack.Slack; the .deb's windows are class "Slack").
      {"com.slack.Slack", kSlack},
      {"Slack", kSlack},
  };
  return table;
}

const std::vector<std::string>& browsers() {
  static const std::vector<std::string> list = {
      "com.google.Chrome", "com.apple.Safari", "company.thebrowser.Browser", "company.thebrowser.dia",
      "com.microsoft.edgemac", "com.brave.Browser", "org.mozilla.firefox", "com.vivaldi.Vivaldi",
      "com.operasoftware.Opera",
      // Linux: Flatpak ids, then the WM_CLASS class names of the browsers' windows.
      "org.chromium.Chromium", "com.microsoft.Edge", "com.opera.Opera", "org.gnome.Epiphany",
      "Google-chrome", "google-chrome", "Chromium", "chromium", "Microsoft-edge", "microsoft-edge",
      "Brave-browser", "brave-browser", "firefox", "Firefox", "Vivaldi-stable", "vivaldi-stable",
      "Opera", "opera",
  };
  return list;
}

// Identifiers of Slack's own processes among the audio recorders (macOS bundle id, Flatpak id,
// the Linux binary name).
bool isSlackProcess(const std::string& id) {
  for (const char* prefix : {"com.tinyspeck.slackmacgap", "com.slack.Slack", "slack", "Slack"})
    if (startsWith(id, prefix)) return true;
  return false;
}

bool isBrowser(const std::string& bundleId) {
  for (const auto& b : browsers())
    if (startsWith(bundleId, b)) return true;
  return false;
}

bool isWebMeeting(const std::string& url, const std::string& windowTitle) {
  return url.find(kMeetHost) != std::string::npos || startsWith(windowTitle, "Meet - ") ||
         windowTitle.find("Google Meet") != std::string::npos;
}

std::optional<std::string> match(const std::string& frontBundle, const std::string& windowTitle,
                                 const std::string& url, const std::vector<AudioUser>& users) {
  if (users.empty()) return std::nullopt;
  for (const auto& app : apps()) {
    if (!startsWith(frontBundle, app.prefix)) continue;
    if (app.name == kSlack) {
      for (const auto& u : users)
        if (isSlackProcess(u.bundleId)) return app.name;
      return std::nullopt;
    }
    return app.name;
  }
  if (isBrowser(frontBundle) && isWebMeeting(url, windowTitle)) return std::string("Google Meet");
  return std::nullopt;
}

}  // namespace orlin::MeetingApps

namespace orlin {

void MeetingDetector::look(const std::vector<AudioUser>& users, bool meetingActive) {
  std::optional<std::string>& offeredFor = offered();
  if (users.empty()) {
    offeredFor.reset();
    return;
  }
  if (meetingActive || !windows_) return;
  auto front = windows_->frontmostApplication();
  if (!front || front->bundleId.empty()) return;
  Json context = Json::object();
  if (MeetingApps::isBrowser(front->bundleId) && context_) context = context_->capture(false);
  const std::string windowTitle = msg::str(context, "windowTitle").value_or("");
  const std::string url = msg::str(context, "url").value_or("");
  auto app = MeetingApps::match(front->bundleId, windowTitle, url, users);
  if (!app || app == offeredFor) return;
  offeredFor = app;
  std::string title = *app;
  if (auto t = msg::str(context, "windowTitle")) title = *t;
  else if (!front->name.empty()) title = front->name;
  IO::emit("meetingDetected", {{"app", *app}, {"bundleId", front->bundleId}, {"title", title}});
}

}  // namespace orlin
