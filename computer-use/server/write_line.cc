#include "server/write_line.h"

#include <unistd.h>

#include <cerrno>
#include <string>

void writeLine(int fd, const Json::Value& object) noexcept {
  try {
    std::optional<std::string> text = Json::write(object);
    if (!text) return;
    text->push_back('\n');
    const char* rest = text->data();
    std::size_t left = text->size();
    while (left > 0) {
      ssize_t n = ::write(fd, rest, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (n == 0) return;  // nothing more will go; don't spin
      rest += n;
      left -= static_cast<std::size_t>(n);
    }
  } catch (...) {
    // Out of memory while serialising: the reply is lost, the session goes on.
  }
}
