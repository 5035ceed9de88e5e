// The input watch: the end of the input side or the deadline ends the
// process with exit code 0; data and interrupted reads do not.
#include "input_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "fake_clock.h"

namespace {

using namespace std::chrono_literals;

[[noreturn]] void idle() {
  for (;;) ::pause();
}

TEST(InputWatchDeathTest, EndsWithZeroWhenInputEndsOrFails) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // More than one buffer's worth of data before the end, all discarded.
  std::string data(300, 'x');
  ASSERT_EQ(::write(fds[1], data.data(), data.size()), ssize_t(data.size()));
  ::close(fds[1]);
  int directory = ::open("/", O_RDONLY | O_DIRECTORY);
  struct Case {
    const char* name;
    int fd;
  };
  const Case cases[] = {{"end of input after data", fds[0]},
                        {"not readable (EISDIR)", directory},
                        {"not open (EBADF)", 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoppedClock clock;
    EXPECT_EXIT(
        {
          InputWatch::exitWhenClosed(c.fd, std::nullopt, clock);
          idle();
        },
        testing::ExitedWithCode(0), "");
  }
  ::close(fds[0]);
  ::close(directory);
}

volatile sig_atomic_t interruptions = 0;

TEST(InputWatchDeathTest, KeepsWatchingThroughInterruptedReads) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  StoppedClock clock;
  EXPECT_EXIT(
      {
        struct sigaction action {};
        action.sa_handler = [](int) { interruptions = interruptions + 1; };
        // No SA_RESTART: a read in progress fails with EINTR.
        ::sigaction(SIGUSR1, &action, nullptr);
        InputWatch::exitWhenClosed(fds[0], std::nullopt, clock);
        // Only the watch thread may take the signals, so they hit its read.
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        for (int i = 0; i < 20; ++i) {
          ::kill(::getpid(), SIGUSR1);
          std::this_thread::sleep_for(2ms);
        }
        // Still reading: it takes what comes next.
        ASSERT_EQ(::write(fds[1], "x", 1), 1);
        int pending = 1;
        while (pending > 0 && ::ioctl(fds[0], FIONREAD, &pending) == 0) {
          std::this_thread::sleep_for(1ms);
        }
        ::_exit(interruptions > 0 ? 7 : 8);
      },
      testing::ExitedWithCode(7), "");
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(InputWatchDeathTest, DeadlineEndsWithZeroWhileInputStaysOpen) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  InstantClock clock;
  EXPECT_EXIT(
      {
        InputWatch::exitWhenClosed(fds[0], 60s, clock);
        idle();
      },
      testing::ExitedWithCode(0), "deadline after 60000 ms");
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(MonotonicClock, SleepsUntilTheDeadlineHasPassed) {
  MonotonicClock clock;
  DeadlineClock::TimePoint due = clock.now() + 20ms;
  clock.sleepUntil(due);
  EXPECT_GE(clock.now(), due);
}

}  // namespace
