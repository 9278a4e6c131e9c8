// The turns the Whisper streams of one engine take: handed out in the order asked for, so two
// sources that both wait alternate, and never two at once. Ordering is shown by counting who went
// when, with each holder waiting (without a clock) until the other has asked.
#include "platform/linux/whisper/fair_turns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace orlin::platform {
namespace {

// Yields until `ready` holds.
template <typename Ready>
void waitUntil(Ready ready) {
  while (!ready()) std::this_thread::yield();
}

// The longest run of turns one side had in a row.
size_t longestRun(const std::vector<int>& order) {
  size_t longest = 0, run = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    run = i > 0 && order[i] == order[i - 1] ? run + 1 : 1;
    longest = std::max(longest, run);
  }
  return longest;
}

// A microphone and call audio stream, each asking again as soon as its pass is over (as a
// source with audio queued does): with both waiting at every hand-over, they alternate, and
// neither waits more than one turn of the other.
TEST(FairTurns, TwoContendingStreamsAlternate) {
  constexpr int kPasses = 200;
  FairTurns turns;
  std::vector<int> order;  // written only during a turn
  std::atomic<bool> done[2] = {false, false};
  auto stream = [&](int me) {
    for (int i = 0; i < kPasses; ++i) {
      std::lock_guard turn(turns);
      order.push_back(me);
      // The pass lasts until the other stream waits for its turn (or has no more to do).
      waitUntil([&] { return turns.waiting() > 0 || done[1 - me]; });
    }
    done[me] = true;
  };
  std::thread mic(stream, 0), call(stream, 1);
  mic.join();
  call.join();
  ASSERT_EQ(order.size(), 2u * kPasses);
  EXPECT_EQ(longestRun(order), 1u);
}

// A dictation, a file and a meeting's two sources asking one after another while the turn is
// taken get theirs in that order.
TEST(FairTurns, TurnsGoInTheOrderAsked) {
  constexpr int kAskers = 4;
  FairTurns turns;
  std::vector<int> order;
  std::vector<std::thread> askers;
  turns.lock();
  for (int i = 0; i < kAskers; ++i) {
    askers.emplace_back([&, i] {
      std::lock_guard turn(turns);
      order.push_back(i);
    });
    waitUntil([&] { return turns.waiting() == static_cast<size_t>(i + 1); });
  }
  EXPECT_TRUE(order.empty());
  turns.unlock();
  for (auto& t : askers) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(turns.waiting(), 0u);
}

// Many short turns from several threads at once, with no hand-over arranged: one at a time
// (an unguarded counter comes out right, and the sanitizer sees no race), and nobody is left
// waiting.
TEST(FairTurns, OneAtATimeUnderContention) {
  constexpr int kThreads = 4, kTurns = 2000;
  FairTurns turns;
  long counter = 0;
  int inside = 0, mostInside = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kTurns; ++i) {
        std::lock_guard turn(turns);
        mostInside = std::max(mostInside, ++inside);
        ++counter;
        --inside;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, long{kThreads} * kTurns);
  EXPECT_EQ(mostInside, 1);
  EXPECT_EQ(turns.waiting(), 0u);
}

}  // namespace
}  // namespace orlin::platform
