// The controller's polishing commands: "polishLocal", "prewarm", and the availability word of
// "ready" and "status".
#pragma once

namespace orlin {
class Helper;
class LocalPolish;

// `polish` must outlive the helper's command handling.
void addLocalPolishCommands(Helper& helper, LocalPolish& polish);

}  // namespace orlin
