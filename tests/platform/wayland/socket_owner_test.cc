// Who serves a compositor's socket, and whom the helper believes.
#include "platform/wayland/socket_owner.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "foreign_socket.h"

namespace {

// Root is believed by everyone, but root itself believes only root: the peer 65534 is refused for
// the user 0 as well.
TEST(SocketOwnerTest, OnlyOurUserAndRootAreBelieved) {
  struct Case {
    uid_t peer;
    uid_t own;
    bool trusted;
  };
  const Case cases[] = {
      {1000, 1000, true}, {0, 1000, true},   {1001, 1000, false},
      {0, 0, true},       {65534, 0, false}, {65534, 1000, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SocketOwner::trusted(c.peer, c.own), c.trusted) << c.peer << " for " << c.own;
  }
}

TEST(SocketOwnerTest, ReadsTheListenersUserFromTheSocket) {
  int pair[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  // This process made both ends of the pair, so the peer's user is its own.
  EXPECT_EQ(SocketOwner::peerUid(pair[0]), getuid());
  EXPECT_EQ(SocketOwner::distrust(pair[0], "The socket"), std::nullopt);
  close(pair[0]);
  close(pair[1]);
  // A descriptor that can't be asked yields no user at all, rather than uid 0, which would pass
  // for root.
  EXPECT_EQ(SocketOwner::peerUid(-1), std::nullopt);
}

TEST(SocketOwnerTest, ASocketOfAnotherUserIsDistrustedWithItsUser) {
  ForeignSocket foreign("", 0);
  if (!foreign.available()) GTEST_SKIP() << "only root can listen as another user";
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Zeroed first, because the memcpy below brings no terminator; the zeros after the path end it.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, foreign.path().data(), foreign.path().size());
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // kUser has to stay the 65534 that is spelled out in the message below.
  EXPECT_EQ(SocketOwner::peerUid(fd), ForeignSocket::kUser);
  EXPECT_EQ(SocketOwner::distrust(fd, "The socket"),
            "The socket is served by user 65534, neither this helper's user nor root; it is "
            "not used.");
  close(fd);
}

}  // namespace
