// Connects meeting detection and call windows to the meetings controller: its detection timer
// runs one look (the recording processes are asked on a worker thread, the look runs on the
// main thread), and the last offer is the controller's.
#pragma once

namespace orlin {

class Desktop;
class Meetings;
class MainLoop;

void connectMeetingDetection(Desktop& desktop, Meetings& meetings, MainLoop& loop);

}  // namespace orlin
