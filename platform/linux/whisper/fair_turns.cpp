#include "platform/linux/whisper/fair_turns.h"

namespace orlin::platform {

void FairTurns::lock() {
  std::unique_lock guard(mutex_);
  const uint64_t ticket = asked_++;
  next_.wait(guard, [&] { return served_ == ticket; });
}

void FairTurns::unlock() {
  {
    std::lock_guard guard(mutex_);
    ++served_;
  }
  // Only the next ticket's holder goes on; there are a few waiters at most.
  next_.notify_all();
}

size_t FairTurns::waiting() const {
  std::lock_guard guard(mutex_);
  return asked_ > served_ ? static_cast<size_t>(asked_ - served_ - 1) : 0;
}

}  // namespace orlin::platform
