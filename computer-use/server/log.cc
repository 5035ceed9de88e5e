#include "server/log.h"

#include <unistd.h>

#include <cerrno>
#include <string>

void log(std::string_view message) noexcept {
  try {
    std::string line;
    line.reserve(22 + message.size() + 1);
    line.append("quenlor-computer-use: ");
    line.append(message);
    line.push_back('\n');
    // One write, so that lines from different threads never interleave; a
    // short or failed write is not retried: the line is lost.
    int saved = errno;
    ssize_t ignored = ::write(2, line.data(), line.size());
    (void)ignored;
    errno = saved;
  } catch (...) {
    // Out of memory while building the line: the line is lost.
  }
}
