#pragma once
// The background timers of the watchdogs: a small scheduler on the monotonic
// clock (wall-clock changes never move a deadline). Each task runs on a
// background thread of its own and is never cancelled; the process ends with
// them still armed.

#include <chrono>
#include <functional>

namespace Timers {

// Runs task once, no earlier than delay from now. False when no thread could
// be started for it.
[[nodiscard]] bool after(std::chrono::nanoseconds delay, std::function<void()> task);

// Runs task first at first from now and then every interval after that first
// deadline, for as long as the process lives. False when no thread could be
// started for it.
[[nodiscard]] bool every(std::chrono::nanoseconds first, std::chrono::nanoseconds interval,
                         std::function<void()> task);

}  // namespace Timers
