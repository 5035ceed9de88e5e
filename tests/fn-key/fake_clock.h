#pragma once
// Clocks for the deadline's tests: neither waits out a real deadline.

#include <unistd.h>

#include <chrono>
#include <string>

#include "deadline_clock.h"

// Reports on standard error how far ahead of "now" the deadline was set,
// then lets it pass at once.
class InstantClock final : public DeadlineClock {
 public:
  TimePoint now() override { return TimePoint{} + std::chrono::hours(1); }
  void sleepUntil(TimePoint deadline) override {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now()).count();
    std::string line = "deadline after " + std::to_string(ms) + " ms\n";
    ssize_t ignored = ::write(2, line.data(), line.size());
    (void)ignored;
  }
};

// A deadline that never comes.
class StoppedClock final : public DeadlineClock {
 public:
  TimePoint now() override { return TimePoint{}; }
  void sleepUntil(TimePoint) override {
    for (;;) ::pause();
  }
};
