#include "fn_key_main.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "command_line.h"
#include "input_watch.h"
#include "listening_mode.h"
#include "output_channel.h"

namespace {

// Request mode waits this long for the input side to end once it has been
// denied, so that the parent can watch the user grant access meanwhile.
constexpr std::chrono::seconds requestGrace{60};

[[noreturn]] void idleUntilEnded() {
  // The process ends from the input watch or the deadline; pause() returns
  // only for a caught signal, and none is caught.
  for (;;) {
    ::pause();
  }
}

}  // namespace

void runFnKey(const std::vector<std::string>& arguments, KeyboardSource& source,
              DeadlineClock& clock) {
  // A write to a closed pipe or socket must fail with EPIPE, so that say()
  // can end the process with exit code 0 instead of the signal killing it.
  ::signal(SIGPIPE, SIG_IGN);

  Options options = CommandLine::options(arguments);
  Channel channel;
  if (options.connectPath) {
    int fd = OutputChannel::connectTo(*options.connectPath);
    if (fd < 0) {
      ::_exit(2);
    }
    channel.outFd = fd;
    channel.inFd = fd;
  }

  switch (options.mode) {
    case Mode::check:
      OutputChannel::say(channel.outFd, source.accessGranted() ? "granted" : "denied");
      ::_exit(0);
    case Mode::listening:
      listen(source, channel, clock);
    case Mode::request:
      break;
  }

  bool granted = source.requestAccess();
  OutputChannel::say(channel.outFd, granted ? "granted" : "denied");
  if (granted) {
    ::_exit(0);
  }
  InputWatch::exitWhenClosed(channel.inFd, requestGrace, clock);
  idleUntilEnded();
}
