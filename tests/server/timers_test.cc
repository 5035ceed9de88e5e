/*
 * Checks one-shot and repeating tasks against the steady clock. The tasks report to a shared Runs,
 * on which the test thread waits; timing is checked only from below, so a slow machine does not
 * cause failures.
 */
#include "server/timers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Counts runs and lets the test wait for a number of them.
struct Runs {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  std::thread::id thread;

  void add() {
    std::lock_guard lock(mutex);
    ++count;
    thread = std::this_thread::get_id();
    changed.notify_all();
  }
  // The predicate also covers runs that happened before the wait began; the 10 s only bound a
  // failing test.
  bool waitFor(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return count >= n; });
  }
};

TEST(Timers, AOneShotTaskRunsOnceNoEarlierThanItsDeadlineOnAnotherThread) {
  auto runs = std::make_shared<Runs>();
  Clock::time_point armed = Clock::now();
  std::atomic<Clock::time_point> ranAt{};
  ASSERT_TRUE(Timers::after(50ms, [runs, &ranAt] {
    ranAt = Clock::now();
    runs->add();
  }));
  ASSERT_TRUE(runs->waitFor(1));
  EXPECT_GE(ranAt.load() - armed, 50ms);
  EXPECT_NE(runs->thread, std::this_thread::get_id());
  // Twice the delay, so that a wrongly repeated run would show up in the count.
  std::this_thread::sleep_for(100ms);
  std::lock_guard lock(runs->mutex);
  EXPECT_EQ(runs->count, 1);
}

TEST(Timers, ARepeatingTaskKeepsRunning) {
  // Nothing here stops the task, so it may fire after the test has returned; the shared pointer it
  // holds keeps Runs alive.
  auto runs = std::make_shared<Runs>();
  Clock::time_point armed = Clock::now();
  ASSERT_TRUE(Timers::every(20ms, 10ms, [runs] { runs->add(); }));
  ASSERT_TRUE(runs->waitFor(4));
  // Four runs take at least the first deadline and three intervals.
  EXPECT_GE(Clock::now() - armed, 50ms);
}

}  // namespace
