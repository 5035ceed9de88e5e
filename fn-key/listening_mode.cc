#include "listening_mode.h"

#include <unistd.h>

#include "fn_tap.h"
#include "input_watch.h"

void listen(KeyboardSource& source, Channel channel, DeadlineClock& clock) {
  if (!source.accessGranted() || !source.start()) {
    // The input watch is not started: the line decides the exit code alone
    // (0 when even it cannot be written).
    OutputChannel::say(channel.outFd, "NO_ACCESS");
    ::_exit(3);
  }
  InputWatch::exitWhenClosed(channel.inFd, std::nullopt, clock);
  OutputChannel::say(channel.outFd, "READY");

  int outFd = channel.outFd;
  FnTap tap(source, [outFd](std::string_view line) { OutputChannel::say(outFd, line); });
  for (;;) {
    for (const TapEvent& event : source.nextEvents()) tap.onEvent(event);
  }
}
