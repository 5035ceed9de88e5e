/*
 * Connects to a Unix-domain socket and writes lines to a descriptor with plain system calls. A
 * failed connect closes its socket and returns -1, while a failed or short write ends the process.
 */
#include "output_channel.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace OutputChannel {

int connectTo(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  static_assert(sizeof(sockaddr_un::sun_path) > maxPathBytes);
  if (path.size() > maxPathBytes) {
    ::close(fd);
    return -1;
  }
  // Zeroed first, because the copy below leaves out the terminator that must follow the path.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void say(int outFd, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  ssize_t written = ::write(outFd, line.data(), line.size());
  if (written != static_cast<ssize_t>(line.size())) {
    ::_exit(0);
  }
}

}  // namespace OutputChannel
