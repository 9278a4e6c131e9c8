// Turns handed out in the order they are asked for: a ticket lock. The recognitions of one
// engine's streams take turns through it, so that when a meeting's microphone and call audio
// both wait, they alternate; a plain mutex lets the thread that just let go take it again at
// once, and one source could keep the other waiting pass after pass.
//
// Lockable like a mutex (std::lock_guard turn(turns)); not recursive.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace orlin::platform {

class FairTurns {
 public:
  // Waits until every turn asked for before this one has been taken and given back.
  void lock();
  void unlock();
  // Turns asked for that wait behind the one being taken.
  size_t waiting() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable next_;
  uint64_t asked_ = 0;   // tickets handed out
  uint64_t served_ = 0;  // the ticket whose turn it is
};

}  // namespace orlin::platform
