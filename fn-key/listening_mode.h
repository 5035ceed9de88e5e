#pragma once
// Listening mode: announces "READY" once the listen-only source is live, then
// reports the Fn key until the parent lets go; "NO_ACCESS" and exit code 3
// without access.

#include "deadline_clock.h"
#include "keyboard_source.h"
#include "output_channel.h"

// Runs on the main thread, which from then on only delivers the source's
// events. Never returns: the process ends through the input watch, a failed
// write (exit code 0) or the refusal (exit code 3). `source` and `clock` must
// live until the process ends.
[[noreturn]] void listen(KeyboardSource& source, Channel channel, DeadlineClock& clock);
