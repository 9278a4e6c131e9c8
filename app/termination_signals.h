// SIGTERM, SIGINT and SIGHUP end the process the orderly way (as the end of standard input does)
// instead of killing it on the spot. The signal handler only writes the signal's number into a
// pipe; a thread reads it and posts the ending to the main loop, where it runs like any task.
#pragma once

#include "platform/main_loop.h"

#include <functional>

namespace orlin {

// Installs the handlers. Call it first thing in main: a signal that arrives later is kept
// until watchTerminationSignals() hands it on. No signal is blocked, so child processes
// inherit no signal mask.
void installTerminationSignals();

// Starts the thread that posts `onSignal` (with the signal's number) to `loop` for the first
// signal that arrives. When the loop has not ended the process within `grace` (it is busy with
// something that does not end), or a second signal arrives meanwhile, the thread calls
// `onStuck` itself, which must end the process.
void watchTerminationSignals(MainLoop& loop, std::function<void(int signal)> onSignal,
                             std::function<void()> onStuck, Duration grace);

}  // namespace orlin
