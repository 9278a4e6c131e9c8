// Creates the subsystems that answer their own commands and plugs them into the controller.
#pragma once

namespace orlin {
class Helper;

// Called once by main() after the controller exists and before boot.
void installSubsystems(Helper& helper);

}  // namespace orlin
