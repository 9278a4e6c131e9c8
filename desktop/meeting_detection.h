// Recognising a call in progress: a known meeting app (or a browser on a web meeting) in front
// while some process records audio; offered to the host once per call.
#pragma once

#include "host/message.h"
#include "desktop/context.h"
#include "platform/windows.h"

#include <optional>
#include <string>
#include <vector>

namespace orlin {

// A process that records audio: its pid and its identifier (bundle id, app id or binary).
struct AudioUser {
  int pid = 0;
  std::string bundleId;
};

namespace MeetingApps {

struct App {
  std::string prefix;
  std::string name;
};

// The host name of the Google Meet web app.
inline constexpr const char* kMeetHost = "meet.google.com";

const std::vector<App>& apps();
const std::vector<std::string>& browsers();
bool isBrowser(const std::string& bundleId);
bool isWebMeeting(const std::string& url, const std::string& windowTitle);
std::optional<std::string> match(const std::string& frontBundle, const std::string& windowTitle,
                                 const std::string& url, const std::vector<AudioUser>& users);

}  // namespace MeetingApps

class MeetingDetector {
 public:
  MeetingDetector(platform::WindowSystem* windows, const Context* context) : windows_(windows), context_(context) {}

  // One look, on the main thread, with the processes that record audio now. While a meeting is
  // recorded nothing is offered. Emits "meetingDetected" when a new call is seen.
  void look(const std::vector<AudioUser>& users, bool meetingActive);

  // The app of the last offer; cleared when nobody records.
  std::optional<std::string> offeredFor;
  // Keeps the last offer in `slot` instead (the meetings controller's), from now on.
  void keepOfferIn(std::optional<std::string>* slot) { slot_ = slot; }
  std::optional<std::string>& offered() { return slot_ ? *slot_ : offeredFor; }

 private:
  std::optional<std::string>* slot_ = nullptr;
  platform::WindowSystem* windows_;
  const Context* context_;
};

}  // namespace orlin
