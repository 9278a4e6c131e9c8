// Speech work that runs off the main thread (file transcription, language lists, model checks,
// loading a model ahead of need). Each task runs on its own thread and hands its result to the
// main loop itself.
#pragma once

#include <functional>

namespace orlin {

void runInBackground(std::function<void()> task);
// Waits until every task started so far has returned (tests, before their main loop goes).
void waitForBackgroundTasks();

}  // namespace orlin
