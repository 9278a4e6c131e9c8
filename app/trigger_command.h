// `orlin-helper trigger ACTION press|release`: tells the running helper that an action's shortcut
// went down or up, for desktops whose key bindings run a command.
#pragma once

namespace orlin {

// `args` are the words after "trigger". Returns the exit status: 0 when the helper took it, 1
// when no helper listens or it did not answer, 2 for a wrong command line or an unknown action;
// every failure says why in one line on standard error.
int runTriggerCommand(int count, char** args);

}  // namespace orlin
