/*
 * Runs each piece of work on its own thread and joins those that have finished whenever another
 * starts.
 */
#include "polish/request_threads.h"

namespace orlin {

RequestThreads::~RequestThreads() {
  for (auto& entry : entries_) entry.thread.join();
}

void RequestThreads::start(std::function<void()> work) {
  joinFinished();
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([work = std::move(work), done] {
    work();
    // Set as the last step, so joinFinished does not wait on running work.
    done->store(true);
  });
  entries_.push_back({std::move(thread), std::move(done)});
}

void RequestThreads::joinFinished() {
  std::erase_if(entries_, [](Entry& entry) {
    if (!entry.done->load()) return false;
    entry.thread.join();
    return true;
  });
}

}  // namespace orlin
