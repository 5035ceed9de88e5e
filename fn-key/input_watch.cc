#include "input_watch.h"

#include <unistd.h>

#include <cerrno>
#include <thread>

namespace InputWatch {

void exitWhenClosed(int inFd, std::optional<std::chrono::seconds> after, DeadlineClock& clock) {
  std::thread([inFd] {
    char buffer[64];
    for (;;) {
      ssize_t got = ::read(inFd, buffer, sizeof(buffer));
      if (got > 0 || (got < 0 && errno == EINTR)) {
        continue;
      }
      ::_exit(0);
    }
  }).detach();

  if (after) {
    // The deadline counts from the arming, not from when its thread first runs.
    DeadlineClock::TimePoint due = clock.now() + *after;
    std::thread([&clock, due] {
      clock.sleepUntil(due);
      ::_exit(0);
    }).detach();
  }
}

}  // namespace InputWatch
