/*
 * Makes one request to sway per connection and turns the reply into a reachability answer or a
 * window list. The exchange checks the path, connects, checks who serves the socket, sends a
 * header without payload, then reads a header and the payload it announces. One deadline, set at
 * the start, covers the connection and all transfers. Failures of the exchange come back as an
 * empty optional, which the window source passes on.
 */
#include "platform/wayland/sway/ipc.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/json.h"
#include "platform/wayland/socket_owner.h"
#include "platform/wayland/sway/tree.h"

namespace SwayIpc {
namespace {

constexpr std::string_view magic = "i3-ipc";
// The magic, then length and type at 4 bytes each: 6 + 8 = 14 bytes.
constexpr std::size_t headerSize = magic.size() + 8;

using Clock = std::chrono::steady_clock;

// Closes the socket on each early return of ask(). Copying is deleted because two owners would
// close the same number twice, and the second close could hit a descriptor opened since.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

// Waits for events on fd until the deadline; false when it passed or on error.
bool await(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Recomputed on each turn, so signals do not stretch the deadline. Rounding up keeps 0.3 ms as
    // a 1 ms wait; rounding down would make it 0 and give up early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A hangup or error counts as ready too: the caller's next send, recv or SO_ERROR query then
    // tells what happened.
    return (p.revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

bool sendAll(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a peer that has gone into an EPIPE error; without it SIGPIPE would by
    // default end the process.
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!await(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Succeeds only when all size bytes have come; after a failure the buffer may hold the first part
// of them.
bool receiveAll(int fd, char* into, std::size_t size, Clock::time_point deadline) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = recv(fd, into + got, size - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!await(fd, POLLIN, deadline)) return false;
    } else {
      return false;  // closed early or failed
    }
  }
  return true;
}

}  // namespace

bool usablePath(std::string_view path) {
  // A NUL inside would end the path early in the socket address, so another file than the one
  // named could be reached.
  return !path.empty() && path.front() == '/' && path.find('\0') == std::string_view::npos &&
         path.size() < sizeof(sockaddr_un{}.sun_path);
}

std::string header(std::uint32_t length, std::uint32_t type) {
  std::string out(magic);
  char numbers[8];
  // Both numbers go out in the host's byte order, as the IPC protocol defines them.
  std::memcpy(numbers, &length, 4);
  std::memcpy(numbers + 4, &type, 4);
  out.append(numbers, 8);
  return out;
}

std::optional<std::string> ask(const std::string& socketPath, Request request,
                               std::chrono::milliseconds timeout, std::size_t maxReply) {
  if (!usablePath(socketPath)) return std::nullopt;
  const auto deadline = Clock::now() + timeout;
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return std::nullopt;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // usablePath has held the size below sun_path's, and the zeroed address supplies the closing
  // NUL.
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    if (errno != EINPROGRESS && errno != EAGAIN) return std::nullopt;
    if (!await(fd.get(), POLLOUT, deadline)) return std::nullopt;
    int error = 0;
    socklen_t length = sizeof(error);
    if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      return std::nullopt;
    }
  }
  // Comes before the first send, so a socket served by another user is neither written to nor
  // read.
  if (SocketOwner::distrust(fd.get(), "sway's IPC socket")) return std::nullopt;
  const auto type = static_cast<std::uint32_t>(request);
  if (!sendAll(fd.get(), header(0, type), deadline)) return std::nullopt;

  char head[headerSize];
  if (!receiveAll(fd.get(), head, headerSize, deadline)) return std::nullopt;
  if (std::string_view(head, magic.size()) != magic) return std::nullopt;
  std::uint32_t length = 0;
  std::uint32_t replyType = 0;
  std::memcpy(&length, head + magic.size(), 4);
  std::memcpy(&replyType, head + magic.size() + 4, 4);
  // The length is the peer's claim and can reach 4 GiB, so it is held to maxReply before the
  // string below is allocated.
  if (replyType != type || length > maxReply) return std::nullopt;
  std::string payload(length, '\0');
  if (length > 0 && !receiveAll(fd.get(), payload.data(), length, deadline)) return std::nullopt;
  return payload;
}

}  // namespace SwayIpc

bool SwaySource::reachable() const {
  auto reply = SwayIpc::ask(path_, SwayIpc::Request::GetVersion, timeout_, 64 * 1024);
  if (!reply) return false;
  auto document = Json::parse(*reply);
  return document && document->IsObject();
}

std::optional<std::vector<CompositorWindow>> SwaySource::windows() {
  auto reply = SwayIpc::ask(path_, SwayIpc::Request::GetTree, timeout_, SwayTree::maxReplyBytes);
  if (!reply) return std::nullopt;
  return SwayTree::parse(*reply);
}
