/*
 * Turns the environment's display name into a socket path, and connects to such a path within a
 * deadline. The path step only computes and touches no file. The connecting step opens a
 * non-blocking socket, waits for completion if needed, and puts the descriptor through the owner
 * check whether it connected at once or later. A refusal closes the descriptor before throwing; on
 * success the caller owns it.
 */
#include "platform/wayland/socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/wayland/socket_owner.h"

namespace {

// Milliseconds left until deadline, for poll(): 0 once it has passed.
int remainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // The cast drops fractions, so 0.9 ms left counts as none and poll() looks once without waiting.
  if (left.count() <= 0) return 0;
  // The cap keeps the count within an int; a single poll lasts a minute at most.
  return left.count() > 60000 ? 60000 : static_cast<int>(left.count());
}

// The connected socket, once its listener is believed; closed otherwise.
int believed(int fd) {
  if (auto why = SocketOwner::distrust(fd, "The Wayland socket")) {
    ::close(fd);
    throw PlatformError(*why);
  }
  return fd;
}

}  // namespace

std::optional<std::string> waylandSocketPath(const char* display, const char* runtimeDir) {
  // Null and empty both take the default, so name is never empty and front() below is valid.
  std::string name = (display && *display) ? display : "wayland-0";
  std::string path;
  if (name.front() == '/') {
    path = name;
  } else {
    if (!runtimeDir || runtimeDir[0] != '/') return std::nullopt;
    // A name is one entry of the runtime directory.
    if (name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
    path = std::string(runtimeDir);
    if (path.back() != '/') path += '/';
    path += name;
  }
  // The >= keeps one byte for the closing NUL: with Linux's 108-byte sun_path, 107 bytes is the
  // longest path.
  if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return std::nullopt;
  return path;
}

int connectWaylandSocket(const std::string& path, std::chrono::steady_clock::time_point deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path)) {
    throw PlatformError("The Wayland socket path is not usable.");
  }
  std::memcpy(address.sun_path, path.data(), path.size());

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw PlatformError::fromErrno("socket", errno);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    return believed(fd);
  }
  // Saved at once, since close() may overwrite errno.
  const int err = errno;
  if (err != EINPROGRESS && err != EAGAIN) {
    ::close(fd);
    throw PlatformError::fromErrno("connect to the Wayland compositor", err);
  }
  if (err == EAGAIN) {
    // A Unix socket whose queue is full refuses at once: the compositor is
    // not accepting connections.
    ::close(fd);
    throw WaylandTimeout();
  }
  pollfd pending{fd, POLLOUT, 0};
  int ready = 0;
  do {
    ready = ::poll(&pending, 1, remainingMs(deadline));
  } while (ready < 0 && errno == EINTR);
  // A writable socket only means that the attempt has ended; SO_ERROR tells whether it succeeded.
  int soError = 0;
  socklen_t length = sizeof(soError);
  if (ready <= 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0 ||
      soError != 0) {
    ::close(fd);
    if (ready == 0) throw WaylandTimeout();
    throw PlatformError::fromErrno("connect to the Wayland compositor", soError ? soError : errno);
  }
  return believed(fd);
}
