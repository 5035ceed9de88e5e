// The output channel: the single-write line rule and the socket connection
// with its path limit.
#include "output_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "listening_socket.h"

namespace {

TEST(Say, WritesTheTextAndOneLineFeedInOneCall) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  OutputChannel::say(fds[1], "FN_DOWN");
  OutputChannel::say(fds[1], "READY");
  ::close(fds[1]);
  EXPECT_EQ(readAll(fds[0]), "FN_DOWN\nREADY\n");
  ::close(fds[0]);
}

TEST(SayDeathTest, EndsWithZeroWhenTheParentHasLetGo) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  EXPECT_EXIT(
      {
        ::signal(SIGPIPE, SIG_IGN);
        OutputChannel::say(fds[1], "NO_ACCESS");
        std::abort();
      },
      testing::ExitedWithCode(0), "");
  ::close(fds[1]);
}

TEST(SayDeathTest, EndsWithZeroOnAShortWrite) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  // Fill the pipe up to three bytes short, so that only part of a line fits.
  char filler[512] = {};
  while (::write(fds[1], filler, sizeof(filler)) == ssize_t(sizeof(filler))) {
  }
  while (::write(fds[1], filler, 1) == 1) {
  }
  char drained[3];
  ASSERT_EQ(::read(fds[0], drained, 3), 3);
  EXPECT_EXIT(
      {
        OutputChannel::say(fds[1], "FN_CHORD");
        std::abort();
      },
      testing::ExitedWithCode(0), "");
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(ConnectTo, ConnectsAPathOf103Bytes) {
  ListeningSocket server(103);
  int fd = OutputChannel::connectTo(server.path());
  ASSERT_GE(fd, 0);
  int accepted = server.accept(0);
  ASSERT_GE(accepted, 0);
  OutputChannel::say(fd, "granted");
  char line[16] = {};
  EXPECT_EQ(::read(accepted, line, sizeof(line)), 8);
  EXPECT_STREQ(line, "granted\n");
  ::close(accepted);
  ::close(fd);
}

TEST(ConnectTo, RefusesAPathOf104BytesWithoutTryingIt) {
  // The system could reach this socket; the helper must not.
  ListeningSocket server(104);
  EXPECT_EQ(OutputChannel::connectTo(server.path()), -1);
  EXPECT_EQ(server.accept(0), -1);
}

TEST(ConnectTo, FailsWithoutAListener) {
  EXPECT_EQ(OutputChannel::connectTo("/nonexistent/qfk.sock"), -1);
  EXPECT_EQ(OutputChannel::connectTo(""), -1);
}

}  // namespace
