#include "platform/proc/process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(ProcTest, StatStateIsTheLetterAfterTheCommandName) {
  struct Case {
    const char* line;
    std::optional<char> state;
  };
  const Case cases[] = {
      {"1234 (bash) S 1 1234 1234 0 -1", 'S'},
      {"99 (evil) Z (x) R 1 2 3", 'R'},  // a name may hold ") Z (": the last ')' counts
      {"42 (a b) Z 1", 'Z'},
      {"7 (x) X", 'X'},
      {"7 (x)", std::nullopt},
      {"7 (x)R", std::nullopt},
      {"no parenthesis", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Proc::statState(c.line), c.state) << c.line;
}

TEST(ProcTest, UidIsTheRealUidOfTheStatusFile) {
  struct Case {
    const char* status;
    std::optional<uid_t> uid;
  };
  const Case cases[] = {
      {"Name:\tbash\nState:\tS\nUid:\t1000\t1001\t1002\t1003\nGid:\t5\n", 1000},
      {"Name:\tx\nUid:\t0\t0\t0\t0\n", 0},
      {"Name:\tx\nUid:\t42", 42},
      // A command name is not a line of its own: only a real "Uid:" line counts.
      {"Name:\tUid:\t7\nUid:\t9\t9\t9\t9\n", 9},
      {"Name:\tx\nUid:\t\n", std::nullopt},
      {"Name:\tx\nUid:\t12x\n", std::nullopt},
      {"Name:\tx\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Proc::statusUid(c.status), c.uid) << c.status;
  EXPECT_EQ(Proc::uid(getpid()), getuid());
  EXPECT_EQ(Proc::uid(0), std::nullopt);
}

TEST(ProcTest, OwnProcessIsAliveWithItsCommandName) {
  EXPECT_TRUE(Proc::alive(getpid()));
  // The kernel keeps at most 15 bytes of the executable's name.
  EXPECT_EQ(Proc::comm(getpid()), std::string("test_platform_proc").substr(0, 15));
}

TEST(ProcTest, EndedProcessesAreNotAlive) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  // Not yet collected: a zombie, which runs no more.
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(Proc::alive(child));
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(Proc::alive(child));
  EXPECT_EQ(Proc::comm(child), std::nullopt);
}

TEST(ProcTest, PidsThatNameNoProcess) {
  for (std::int32_t pid : {0, -1, -2147483647 - 1, 2147483647}) {
    EXPECT_FALSE(Proc::alive(pid)) << pid;
    EXPECT_EQ(Proc::comm(pid), std::nullopt) << pid;
  }
}

}  // namespace
