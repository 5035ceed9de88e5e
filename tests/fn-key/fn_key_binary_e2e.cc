// The real quenlor-fn-key run as its parent runs it: standard input and
// output on pipes, or a Unix-domain socket named with --connect. The machines
// that run these tests have no keyboard devices, so access is "denied" there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "listening_socket.h"

// Starts the built program as a separate process and checks the bytes it writes, its exit code and
// what makes it end. A Helper spawns the child on three pipes; the tests then read its output and
// collect the exit code with wait(). Reading to the end of a pipe or socket returns once the child
// has let go of it, so such a read also waits for the child. Socket tests have a ListeningSocket
// ready before the child starts and read the accepted connection instead. All but the first test
// use a fixture that skips them where keyboard access is granted.
extern char** environ;

namespace {

// One run of the program. Its standard input is a pipe held open by the test
// until closeInput(); standard output and standard error are pipes too.
class Helper {
 public:
  explicit Helper(std::vector<std::string> options, bool closeOutput = false) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the child, while the dup2 copies on 0, 1
    // and 2 survive. If the child inherited in[1], it would hold its own input open and never see
    // it end.
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    // With the read end gone before the child starts, even its first write to standard output
    // fails.
    if (closeOutput) {
      ::close(out[0]);
      out[0] = -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> arguments{QUENLOR_FN_KEY};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `arguments`, so that vector must not change between
    // here and the spawn.
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, QUENLOR_FN_KEY, &actions, nullptr, argv.data(), environ), 0);
    // The child has its own copies by now. The parent must drop its copies of out[1] and err[1]
    // below, or readAll() would wait forever for an end that cannot come.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    stdinWrite_ = in[1];
    stdoutRead_ = out[0];
    stderrRead_ = err[0];
  }
  ~Helper() {
    // After wait() the pid is -1 and nothing is signalled; kill() with -1 would address every
    // process the user may signal. A child that was not waited for is killed and reaped here.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    closeInput();
    for (int fd : {stdoutRead_, stderrRead_})
      if (fd >= 0) ::close(fd);
  }

  // Setting the descriptor to -1 makes a second call harmless, which matters because the
  // destructor calls this again.
  void closeInput() {
    if (stdinWrite_ >= 0) ::close(stdinWrite_);
    stdinWrite_ = -1;
  }
  // With WNOHANG, waitpid returns 0 while the child lives. If the child has ended, this call reaps
  // it and a later wait() returns -2.
  bool running() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  std::string output() { return readAll(stdoutRead_); }
  // One line of output with its LF, read without waiting for more.
  std::string readLine() {
    std::string line;
    char c;
    // One byte at a time, so that nothing after the LF is taken from the pipe and a later output()
    // still finds it.
    while (::read(stdoutRead_, &c, 1) == 1) {
      line.push_back(c);
      if (c == '\n') break;
    }
    return line;
  }
  std::string errors() { return readAll(stderrRead_); }
  // The exit code, or -1 when the program was ended by a signal.
  int wait() {
    int status = 0;
    pid_t waited = ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // -2 means that waitpid itself failed, which keeps it apart from the -1 for a signal.
    if (waited < 0) return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int stdinWrite_ = -1;
  int stdoutRead_ = -1;
  int stderrRead_ = -1;
};

// Tells only that the directory exists, not that a device in it can be opened, so the caller
// accepts either answer when this is true.
bool keyboardsPresent() {
  struct stat info;
  return ::stat("/dev/input", &info) == 0;
}

TEST(FnKeyBinary, CheckWritesOneLineAndEndsWithZero) {
  Helper helper({"--check"});
  std::string output = helper.output();
  EXPECT_EQ(helper.wait(), 0);
  if (keyboardsPresent()) {
    EXPECT_TRUE(output == "granted\n" || output == "denied\n") << output;
  } else {
    EXPECT_EQ(output, "denied\n");
  }
  EXPECT_EQ(helper.errors(), "");
}

class WithoutAccess : public testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running. The probe is the real program, so the
  // decision rests on the same check that the tests rely on.
  void SetUp() override {
    Helper probe({"--check"});
    if (probe.output() == "granted\n") GTEST_SKIP() << "this machine grants keyboard access";
  }
};

TEST_F(WithoutAccess, ListeningWritesExactlyNoAccessAndEndsWithThree) {
  Helper helper({});
  EXPECT_EQ(helper.output(), "NO_ACCESS\n");
  EXPECT_EQ(helper.wait(), 3);
  EXPECT_EQ(helper.errors(), "");
}

// The line cannot be delivered, so the exit code is 0 and not the 3 of a refusal that was written.
TEST_F(WithoutAccess, EndsWithZeroWhenTheOutputIsClosedForNoAccess) {
  Helper helper({}, /*closeOutput=*/true);
  EXPECT_EQ(helper.wait(), 0);
  EXPECT_EQ(helper.errors(), "");
}

TEST_F(WithoutAccess, ConnectCarriesTheLinesOverTheSocket) {
  struct Case {
    std::vector<std::string> options;
    std::string line;
    int exitCode;
  };
  ListeningSocket listener;
  // In the second case the first --connect counts: had /nonexistent been used, the exit code would
  // be 2. One listener serves the three runs in turn.
  const Case cases[] = {
      {{"--connect", listener.path(), "--check"}, "denied\n", 0},
      {{"--check", "--connect", listener.path(), "--connect", "/nonexistent"}, "denied\n", 0},
      {{"--connect", listener.path()}, "NO_ACCESS\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Helper helper(c.options);
    int connection = listener.accept();
    ASSERT_GE(connection, 0);
    EXPECT_EQ(readAll(connection), c.line);
    EXPECT_EQ(helper.wait(), c.exitCode);
    // The line went to the socket, so standard output must stay empty.
    EXPECT_EQ(helper.output(), "");
    ::close(connection);
  }
}

TEST_F(WithoutAccess, SocketPathsUpTo103BytesConnect) {
  ListeningSocket longest(103);
  Helper fits({"--connect", longest.path(), "--check"});
  int connection = longest.accept();
  ASSERT_GE(connection, 0);
  EXPECT_EQ(readAll(connection), "denied\n");
  EXPECT_EQ(fits.wait(), 0);
  ::close(connection);

  // A path of 104 bytes plus its terminator still fits Linux's 108-byte sun_path, so the refusal
  // with exit code 2 is the program's own limit.
  ListeningSocket tooLong(104);
  Helper refused({"--connect", tooLong.path(), "--check"});
  EXPECT_EQ(refused.wait(), 2);
  EXPECT_EQ(refused.output(), "");
  EXPECT_EQ(refused.errors(), "");
  // Checked after the program has ended, so a late connection cannot slip past.
  EXPECT_FALSE(tooLong.pending()) << "connected although the path is too long";
}

TEST_F(WithoutAccess, DeniedRequestEndsWhenTheInputSideCloses) {
  Helper helper({"--request"});
  EXPECT_EQ(helper.readLine(), "denied\n");
  // Gives a program that wrongly ends right after its answer the time to do so.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_TRUE(helper.running()) << "ended before its input side did";
  helper.closeInput();
  EXPECT_EQ(helper.wait(), 0);
  EXPECT_EQ(helper.output(), "");
}

TEST_F(WithoutAccess, DeniedRequestOverASocketEndsWhenTheParentCloses) {
  ListeningSocket listener;
  Helper helper({"--connect", listener.path(), "--request"});
  int connection = listener.accept();
  ASSERT_GE(connection, 0);
  // "denied\n" is 7 bytes; the eighth stays zero and ends the string for the comparison.
  char line[8] = {};
  ASSERT_EQ(::read(connection, line, 7), 7);
  EXPECT_STREQ(line, "denied\n");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_TRUE(helper.running());
  // Its standard input is not the input side here: the socket is.
  helper.closeInput();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(helper.running()) << "ended on standard input although it is connected";
  ::close(connection);
  EXPECT_EQ(helper.wait(), 0);
}

// Runs on the real clock and so takes about a minute. The Helper keeps the input pipe open
// throughout, which leaves the deadline as the reason to end.
TEST_F(WithoutAccess, DeniedRequestEndsAfterSixtySecondsWithTheInputSideOpen) {
  Helper helper({"--request"});
  // Blocks until the deadline ends the helper: its output then closes.
  EXPECT_EQ(helper.output(), "denied\n");
  EXPECT_EQ(helper.wait(), 0);
}

}  // namespace
