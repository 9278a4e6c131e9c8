#include "platform/joined_threads.h"

namespace orlin {

JoinedThreads::~JoinedThreads() {
  life_.reset();
  for (auto& entry : entries_) entry.thread.join();
}

void JoinedThreads::start(std::function<void()> work) {
  joinFinished();
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([this, work = std::move(work), done, loop = loop_, life = std::weak_ptr<int>(life_)] {
    work();
    done->store(true);
    // The thread is about to end: have the owner's loop join it.
    if (loop) {
      loop->post([this, life] {
        if (life.lock()) joinFinished();
      });
    }
  });
  entries_.push_back({std::move(thread), std::move(done)});
}

void JoinedThreads::joinFinished() {
  std::erase_if(entries_, [](Entry& entry) {
    if (!entry.done->load()) return false;
    entry.thread.join();
    return true;
  });
}

}  // namespace orlin
