#pragma once
// The channel to the parent: where lines go and where the input side is
// watched. Standard output and standard input, or one connected Unix-domain
// stream socket used both ways.

#include <string>
#include <string_view>

struct Channel {
  int outFd = 1;
  int inFd = 0;
};

namespace OutputChannel {
// The longest usable socket path: with its terminating zero byte it must fit
// the 104 path bytes of the smallest socket address layout we support, so a
// path works the same on every platform.
inline constexpr std::size_t maxPathBytes = 103;

// A stream socket connected to the Unix-domain socket at `path`, or -1 when
// the socket cannot be created, the path is too long or connecting fails.
[[nodiscard]] int connectTo(const std::string& path);

// Writes `text` and one LF to `outFd` in a single write call. When that call
// does not take the whole line (the parent has let go), ends the process at
// once with exit code 0: no retry, no buffering. Any thread may call it.
void say(int outFd, std::string_view text);
}  // namespace OutputChannel
