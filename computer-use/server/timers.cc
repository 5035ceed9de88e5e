/*
 * Runs tasks at monotonic-clock deadlines on detached threads. after and every fix the first
 * deadline on the caller's thread, so a slow thread start does not push it back.
 */
#include "server/timers.h"

#include <time.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace Timers {
namespace {

using Clock = std::chrono::nanoseconds;

Clock now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::chrono::seconds(ts.tv_sec) + Clock(ts.tv_nsec);
}

void sleepUntil(Clock deadline) {
  timespec ts{};
  ts.tv_sec =
      static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(deadline).count());
  // The rest below one second: a deadline of 2.5 s gives tv_sec 2 and tv_nsec 500000000.
  ts.tv_nsec = static_cast<long>((deadline - std::chrono::seconds(ts.tv_sec)).count());
  // An absolute deadline: a signal that interrupts the sleep does not stretch it.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

bool detached(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

bool after(std::chrono::nanoseconds delay, std::function<void()> task) {
  Clock deadline = now() + delay;
  return detached([deadline, task = std::move(task)] {
    sleepUntil(deadline);
    task();
  });
}

bool every(std::chrono::nanoseconds first, std::chrono::nanoseconds interval,
           std::function<void()> task) {
  Clock deadline = now() + first;
  return detached([deadline, interval, task = std::move(task)]() mutable {
    for (;;) {
      sleepUntil(deadline);
      task();
      // Counted from the last deadline, not from now, so delays do not add up; after an overrun
      // the next run follows at once.
      deadline += interval;
    }
  });
}

}  // namespace Timers
