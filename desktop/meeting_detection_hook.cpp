#include "desktop/meeting_detection_hook.h"

#include "desktop/desktop.h"
#include "meetings/meetings.h"

#include <thread>

namespace orlin {

namespace {
std::vector<AudioUser> usersOf(const std::vector<platform::AudioProcessUser>& users) {
  std::vector<AudioUser> out;
  for (const auto& u : users) out.push_back({u.pid, u.bundleId});
  return out;
}
}  // namespace

std::vector<AudioUser> detectionUsers(const std::function<bool()>& anyInputRunning,
                                      const std::function<std::vector<AudioUser>()>& inputUsers) {
  // Nobody can be recording while no input runs: the process list is not asked then.
  if (anyInputRunning && !anyInputRunning()) return {};
  return inputUsers();
}

void connectMeetingDetection(Desktop& desktop, Meetings& meetings, MainLoop& loop) {
  desktop.meetingDetector().keepOfferIn(&meetings.offeredFor);
  desktop.audioUsers = [&meetings] { return usersOf(meetings.inputUsers()); };
  meetings.detectTick = [&desktop, &meetings, &loop] {
    // Both live as long as the process; the worker only asks the audio server.
    std::thread([&desktop, &meetings, &loop] {
      auto users = detectionUsers(desktop.anyInputRunning, [&meetings] { return usersOf(meetings.inputUsers()); });
      loop.post([&desktop, &meetings, users = std::move(users)] {
        desktop.meetingDetector().look(users, meetings.recording());
      });
    }).detach();
  };
}

}  // namespace orlin
