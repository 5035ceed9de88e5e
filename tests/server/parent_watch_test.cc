// The parent watch against real processes: alive, ended but not reaped (its
// pid still taken), and reaped.
#include "server/parent_watch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

// A child that waits to be killed.
pid_t startSleeper() {
  pid_t pid = ::fork();
  if (pid == 0) {
    for (;;) ::pause();
  }
  return pid;
}

char stateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// Kills the child and waits (boundedly) until it is a zombie, not reaped.
bool killButKeepThePid(pid_t pid) {
  if (pid <= 0 || ::kill(pid, SIGKILL) != 0) return false;
  for (int i = 0; i < 1000 && stateOf(pid) != 'Z'; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return stateOf(pid) == 'Z';
}

TEST(ParentWatch, ALiveParentIsNotGone) {
  pid_t pid = startSleeper();
  ASSERT_GT(pid, 0);
  ParentWatch byPidfd(pid);
  ParentWatch bySignal(pid, ParentWatch::Means::signal);
  EXPECT_EQ(byPidfd.means(), ParentWatch::Means::pidfd);
  EXPECT_FALSE(byPidfd.gone());
  EXPECT_FALSE(bySignal.gone());
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST(ParentWatch, AParentThatEndedIsGoneWhileItsPidIsStillTaken) {
  pid_t pid = startSleeper();
  ASSERT_GT(pid, 0);
  ParentWatch byPidfd(pid);
  ParentWatch bySignal(pid, ParentWatch::Means::signal);
  ASSERT_TRUE(killButKeepThePid(pid));

  // The pid still names a process table entry, as it would once reused by a
  // stranger: kill(pid, 0) succeeds and the fallback is fooled.
  ASSERT_EQ(::kill(pid, 0), 0);
  EXPECT_FALSE(bySignal.gone());
  EXPECT_TRUE(byPidfd.gone());
  // Opened only after the end, the pidfd knows too.
  EXPECT_TRUE(ParentWatch(pid).gone());

  ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
  EXPECT_TRUE(byPidfd.gone());
  EXPECT_TRUE(bySignal.gone());
  // No process has the pid any more: gone from the start.
  EXPECT_TRUE(ParentWatch(pid).gone());
}

TEST(ParentWatch, NoPidIsEverGone) {
  for (std::int32_t pid : {0, -1}) {
    EXPECT_FALSE(ParentWatch(pid).gone()) << pid;
    EXPECT_FALSE(ParentWatch(pid, ParentWatch::Means::signal).gone()) << pid;
  }
}

}  // namespace
