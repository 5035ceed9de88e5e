#pragma once
// The monotonic clock that one-shot deadlines are measured on. A port so that
// tests can stand in for a clock and need not wait out a real deadline.

#include <chrono>

class DeadlineClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~DeadlineClock() = default;
  // Now, on this clock. Any thread may call it.
  [[nodiscard]] virtual TimePoint now() = 0;
  // Blocks the calling thread until `deadline` has passed on this clock.
  virtual void sleepUntil(TimePoint deadline) = 0;
};

// The system's monotonic clock, unaffected by changes of the wall-clock time.
class MonotonicClock final : public DeadlineClock {
 public:
  TimePoint now() override;
  void sleepUntil(TimePoint deadline) override;
};
