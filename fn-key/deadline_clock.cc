#include "deadline_clock.h"

#include <thread>

DeadlineClock::TimePoint MonotonicClock::now() { return std::chrono::steady_clock::now(); }

void MonotonicClock::sleepUntil(TimePoint deadline) {
  // sleep_until may wake early on a signal; the deadline is only met once the
  // clock says so.
  while (now() < deadline) {
    std::this_thread::sleep_until(deadline);
  }
}
