#pragma once
// The watch on the input side: the parent lets go of the helper by closing its
// end (or by dying), and the helper then ends.

#include <chrono>
#include <optional>

#include "deadline_clock.h"

namespace InputWatch {
// Starts a detached thread that reads and discards up to 64 bytes at a time
// from `inFd` and ends the process with exit code 0 at the end of input or on
// any read error but EINTR. With `after`, also arms a one-shot deadline, due
// `after` from now on `clock`, that ends the process with exit code 0. `clock`
// must live until the process ends.
void exitWhenClosed(int inFd, std::optional<std::chrono::seconds> after, DeadlineClock& clock);
}  // namespace InputWatch
