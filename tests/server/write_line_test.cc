/*
 * Checks that writeLine puts one JSON value and a newline on a socket, whole or not at all. The
 * tests write into one end of a socket pair and compare the exact bytes read from the other, first
 * with small values and then with a large one under short, interrupted writes.
 */
#include "server/write_line.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

namespace {

// Reads until end of stream, so the writing end must be closed first; otherwise the last read
// would block forever.
std::string drain(int fd) {
  std::string bytes;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
}

Json::Document bigObject(std::size_t size) {
  Json::Document object;
  object.SetObject();
  std::string pad(size, 'p');
  object.AddMember("id", 1, object.GetAllocator());
  object.AddMember("pad", Json::text(pad, object.GetAllocator()), object.GetAllocator());
  return object;
}

TEST(WriteLine, OneCompactLineInStoredKeyOrder) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  auto object = Json::parse(R"({ "z" : 1, "a" : [ true , null ], "m" : { "k" : "v" } })");
  writeLine(fds[0], *object);
  ::close(fds[0]);
  EXPECT_EQ(drain(fds[1]), "{\"z\":1,\"a\":[true,null],\"m\":{\"k\":\"v\"}}\n");
  ::close(fds[1]);
}

TEST(WriteLine, AValueJsonCannotCarryWritesNothing) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  Json::Document object;
  object.SetObject();
  // JSON has no NaN. Not even the newline may be sent, since the reader would take it for an empty
  // line.
  object.AddMember("x", std::nan(""), object.GetAllocator());
  writeLine(fds[0], object);
  ::close(fds[0]);
  EXPECT_EQ(drain(fds[1]), "");
  ::close(fds[1]);
}

// A small send buffer forces many short writes, and signals without
// SA_RESTART interrupt the blocked ones; the line must still arrive whole.
TEST(WriteLine, ShortAndInterruptedWritesAreContinued) {
  struct sigaction action {};
  action.sa_handler = [](int) {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, nullptr), 0);

  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  int small = 4096;
  ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  // 3 MiB of padding against a send buffer of a few KiB, so the write cannot finish before the
  // loop below starts reading.
  Json::Document object = bigObject(3 << 20);
  std::string expected = *Json::write(object) + "\n";

  std::atomic<bool> done{false};
  // Zero until the writer has stored its id, so the interrupter sends no signal before there is a
  // thread to aim at.
  std::atomic<pthread_t> writerThread{};
  std::thread writer([&] {
    writerThread = pthread_self();
    writeLine(fds[0], object);
    done = true;
  });
  std::thread interrupter([&] {
    while (!done) {
      if (pthread_t t = writerThread.load()) pthread_kill(t, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::string received;
  // Small reads free little room at a time, which keeps the writer blocked often and gives the
  // signals something to interrupt.
  char chunk[1024];
  while (received.size() < expected.size()) {
    ssize_t n = ::read(fds[1], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    received.append(chunk, static_cast<std::size_t>(n));
  }
  writer.join();
  interrupter.join();
  // A plain truth check, because EXPECT_EQ would print both 3 MiB strings on a mismatch.
  EXPECT_TRUE(received == expected) << received.size() << " of " << expected.size() << " bytes";
  ::close(fds[0]);
  ::close(fds[1]);
  ::signal(SIGUSR1, SIG_DFL);
}

}  // namespace
