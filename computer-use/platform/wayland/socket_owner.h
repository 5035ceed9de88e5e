#pragma once
// Who serves a compositor's socket. Its path comes from the environment, and
// a process of another user listening there could show or hide what it
// likes: only a compositor of this process's user, or root's, is believed.

#include <sys/types.h>

#include <optional>
#include <string>

namespace SocketOwner {

// The user of the process that listens at the other end of the connected
// Unix socket fd (SO_PEERCRED); nothing when the kernel does not say.
[[nodiscard]] std::optional<uid_t> peerUid(int fd);

// Whether a socket whose listener runs as peer is believed by a process
// running as own.
[[nodiscard]] bool trusted(uid_t peer, uid_t own);

// Why the peer of the connected socket fd is not believed by this process,
// naming what (e.g. "The Wayland socket"); nothing when it is.
[[nodiscard]] std::optional<std::string> distrust(int fd, const std::string& what);

// The sentence for a socket served by another user.
[[nodiscard]] std::string foreignOwner(const std::string& what, uid_t peer);

}  // namespace SocketOwner
