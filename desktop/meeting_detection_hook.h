// Connects meeting detection and call windows to the meetings controller: its detection timer
// runs one look (the recording processes are asked on a worker thread, the look runs on the
// main thread), and the last offer is the controller's.
#pragma once

#include "desktop/meeting_detection.h"

#include <functional>
#include <vector>

namespace orlin {

class Desktop;
class Meetings;
class MainLoop;

// The processes recording audio for one look: none while no input runs (asked first), else
// `inputUsers`. Runs on the worker thread.
std::vector<AudioUser> detectionUsers(const std::function<bool()>& anyInputRunning,
                                      const std::function<std::vector<AudioUser>()>& inputUsers);

void connectMeetingDetection(Desktop& desktop, Meetings& meetings, MainLoop& loop);

}  // namespace orlin
