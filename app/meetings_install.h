// Plugs meeting notes into the helper: the meeting commands, the shutdown hook, and the
// controller made from the helper's services and settings.
#pragma once

namespace orlin {

class Helper;
class FinalTextServer;
// `finalText`, when it is enabled, gives the final text of each segment.
void installMeetings(Helper& helper, FinalTextServer* finalText = nullptr);

}  // namespace orlin
