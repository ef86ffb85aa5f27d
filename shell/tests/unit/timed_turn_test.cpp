/*
 * Exercises a timed lock across threads: a waiter is refused at its deadline, a later one gets the
 * turn once it is freed, and four threads mixing blocking and timed waits must never overlap.
 */
#include "lib/timed_turn.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace tavro {
namespace {

using namespace std::chrono_literals;

TEST(TimedTurn, AWaiterGivesUpAtItsDeadlineAndGetsTheTurnOnceFreed) {
  TimedTurn turn;
  std::unique_lock held(turn);

  std::atomic<bool> gave_up{false};
  std::thread late([&] {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock mine(turn, std::defer_lock);
    gave_up = !mine.try_lock_until(start + 50ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  });
  late.join();
  EXPECT_TRUE(gave_up);
  // The turn still belongs to `held`; a waiter that timed out must not have released it.
  EXPECT_FALSE(turn.try_lock());

  std::atomic<bool> got_it{false};
  std::thread patient([&] {
    std::unique_lock mine(turn, std::defer_lock);
    got_it = mine.try_lock_for(10s);
  });
  // Gives `patient` time to start waiting, so the unlock normally has a waiter to wake.
  std::this_thread::sleep_for(20ms);
  held.unlock();
  patient.join();
  EXPECT_TRUE(got_it);
  // Succeeds only if `patient` gave the turn back when its lock went out of scope.
  EXPECT_TRUE(turn.try_lock());
  turn.unlock();
}

TEST(TimedTurn, OneHolderAtATime) {
  TimedTurn turn;
  int inside = 0;
  int most = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        std::unique_lock mine(turn, std::defer_lock);
        if (i % 2) {
          mine.lock();
        } else if (!mine.try_lock_for(1s)) {
          continue;
        }
        // Both counters are plain ints guarded by the turn; an overlap could raise `inside` to 2,
        // which `most` would keep.
        most = std::max(most, ++inside);
        --inside;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(most, 1);
}

}  // namespace
}  // namespace tavro
