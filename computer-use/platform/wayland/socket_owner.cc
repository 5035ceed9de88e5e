/*
 * Decides whether the process serving a connected Unix socket is believed, by comparing the uid
 * the kernel reports with this process's own. The answer is a reason for refusal, so an empty
 * optional means accepted, and a peer that cannot be determined is refused.
 */
#include "platform/wayland/socket_owner.h"

#include <sys/socket.h>
#include <unistd.h>

namespace SocketOwner {

std::optional<uid_t> peerUid(int fd) {
  if (fd < 0) return std::nullopt;
  ucred credentials{};
  socklen_t size = sizeof credentials;
  // A short answer could leave uid at its initial 0, which is root's, so it counts as no answer.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      size != sizeof credentials) {
    return std::nullopt;
  }
  return credentials.uid;
}

bool trusted(uid_t peer, uid_t own) { return peer == own || peer == 0; }

std::string foreignOwner(const std::string& what, uid_t peer) {
  return what + " is served by user " + std::to_string(peer) +
         ", neither this helper's user nor root; it is not used.";
}

std::optional<std::string> distrust(int fd, const std::string& what) {
  const auto peer = peerUid(fd);
  if (!peer) return what + " does not say who serves it; it is not used.";
  if (trusted(*peer, getuid())) return std::nullopt;
  return foreignOwner(what, *peer);
}

}  // namespace SocketOwner
