// Plugs meeting notes into the helper: the meeting commands, the shutdown hook, and the
// controller made from the helper's services and settings.
#pragma once

namespace orlin {

class Helper;
void installMeetings(Helper& helper);

}  // namespace orlin
