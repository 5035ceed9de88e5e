// The parent watch against real processes: alive, ended but not reaped (its
// pid still taken), and reaped.
#include "server/parent_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

// Runs in a fresh pid namespace, where pids are handed out from 1 up and
// ns_last_pid picks the next one: the parent ends, is reaped, and a stranger
// is given its pid. Returns bits: 1 the stranger has the parent's pid, 2 the
// fallback takes the stranger for the parent, 4 the pidfd knows the parent
// has gone; 100 when the namespace cannot be had.
[[noreturn]] void reuseInANamespace() {
  if (::unshare(CLONE_NEWPID) != 0) ::_exit(100);
  pid_t first = ::fork();  // pid 1 of the namespace
  if (first < 0) ::_exit(100);
  if (first > 0) {
    int status = 0;
    ::waitpid(first, &status, 0);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 101);
  }
  pid_t parent = ::fork();
  if (parent == 0) {
    for (;;) ::pause();
  }
  if (parent < 0) ::_exit(101);
  ParentWatch byPidfd(parent);
  ParentWatch bySignal(parent, ParentWatch::Means::signal);
  ::kill(parent, SIGKILL);
  ::waitpid(parent, nullptr, 0);
  char next[16];
  int length = std::snprintf(next, sizeof next, "%d", parent - 1);
  int last = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
  if (last < 0 || ::write(last, next, static_cast<std::size_t>(length)) != length) ::_exit(100);
  ::close(last);
  pid_t stranger = ::fork();
  if (stranger == 0) {
    for (;;) ::pause();
  }
  int result = 0;
  if (stranger == parent) result |= 1;
  if (!bySignal.gone()) result |= 2;
  if (byPidfd.gone()) result |= 4;
  if (stranger > 0) {
    ::kill(stranger, SIGKILL);
    ::waitpid(stranger, nullptr, 0);
  }
  ::_exit(result);
}

TEST(ParentWatch, APidGivenToAnotherProcessDoesNotKeepTheParentAlive) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root for a pid namespace";
  pid_t outer = ::fork();
  ASSERT_GE(outer, 0);
  if (outer == 0) reuseInANamespace();
  int status = 0;
  ASSERT_EQ(::waitpid(outer, &status, 0), outer);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "no pid namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 7) << "1: pid reused, 2: kill(pid, 0) fooled, 4: pidfd not fooled";
}

TEST(ParentWatch, NoPidIsEverGone) {
  for (std::int32_t pid : {0, -1}) {
    EXPECT_FALSE(ParentWatch(pid).gone()) << pid;
    EXPECT_FALSE(ParentWatch(pid, ParentWatch::Means::signal).gone()) << pid;
  }
}

}  // namespace
