// Service-mode start-up of the real helper: usage, configuration, socket
// directory, socket path and the log file.
#include <fcntl.h>
#include <sys/stat.h>

#include "service_fixture.h"

namespace ServiceE2e {
namespace {

// Starts the real helper with varied arguments, configurations, socket paths and logs, and checks
// its exit status, its error text and the files it leaves. Status 64 means wrong usage, 2 a start
// that was refused, and 0 a session that was served and closed. A helper ends with its session, so
// each start needs a HelperRun of its own. Where a start should succeed, the test must still
// complete a session, in most cases through serveOnce, or the helper would go on listening.
const std::string usageLine =
    "quenlor-computer-use: usage: quenlor-computer-use --config <file> | --probe\n";

// Ends a run that started: completes a session, which ends the process with 0.
void serveOnce(HelperRun& run) {
  // Closing the greeted connection is what makes the helper exit. The socket file is looked for
  // after the exit has been awaited, because until then it may rightly be there.
  Parent::Connection connection = run.greet();
  connection.close();
  EXPECT_EQ(run.exitStatus(), 0) << run.errors();
  EXPECT_FALSE(exists(run.socketPath)) << "the socket file was left behind";
}

TEST(ServiceStart, UsageErrorsExitWith64) {
  // "LOG" is replaced below by a path inside the run's own directory, which does not exist yet at
  // this point. "--config-file" shows that an option must match as a whole, not by its beginning.
  const std::vector<std::vector<std::string>> cases = {
      {}, {"--config"}, {"--log", "LOG"}, {"--log", "LOG", "--config"}, {"--config-file", "x"}};
  for (auto args : cases) {
    HelperRun run;
    std::string log = run.dir() + "/log";
    for (auto& arg : args) {
      if (arg == "LOG") arg = log;
    }
    // Something must be given, or the default arguments are used.
    args.insert(args.begin(), "--unrelated");
    run.start("{}", args);
    EXPECT_EQ(run.exitStatus(), 64);
    EXPECT_EQ(run.errors(), usageLine);
    EXPECT_FALSE(exists(log)) << "the log was opened before the usage check";
  }
}

TEST(ServiceStart, AMissingConfigurationExitsWith2) {
  HelperRun run;
  std::string absent = run.dir() + "/absent.json";
  // The fixture writes "{}" to its usual config.json, but the arguments name another file, so that
  // one is never asked for.
  run.start("{}", {"--config", absent});
  EXPECT_EQ(run.exitStatus(), 2);
  std::string errors = run.errors();
  EXPECT_TRUE(errors.starts_with("quenlor-computer-use: could not start: ")) << errors;
  EXPECT_NE(errors.find(absent), std::string::npos) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

TEST(ServiceStart, UnusableConfigurationsExitWith2AndAreDeleted) {
  struct Case {
    std::string text;
    std::string line;  // empty: any description of a parse failure
  };
  // JSON that parses but cannot be used gives the fixed word badConfig. Text that does not parse
  // gives a description whose wording is left open, as long as it stays on one line.
  const std::vector<Case> cases = {
      {"[]", "quenlor-computer-use: could not start: badConfig\n"},
      {R"({"socket":"/tmp/x/s","token":"abc"})",
       "quenlor-computer-use: could not start: badConfig\n"},
      {"not json", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    HelperRun run;
    run.start(c.text);
    EXPECT_EQ(run.exitStatus(), 2) << c.text;
    std::string errors = run.errors();
    if (c.line.empty()) {
      EXPECT_TRUE(errors.starts_with("quenlor-computer-use: could not start: ")) << errors;
      EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    } else {
      EXPECT_EQ(errors, c.line);
    }
    // The file must go even when its contents were rejected, since a configuration can carry the
    // token.
    EXPECT_FALSE(exists(run.configPath())) << c.text;
  }
}

TEST(ServiceStart, TheFirstConfigOptionCounts) {
  HelperRun run;
  // The second option names a missing file. If it counted, the helper would exit with 2 instead of
  // serving.
  run.start(run.config(::getpid(), {ownHash()}),
            {"--config", run.configPath(), "--config", run.dir() + "/absent.json"});
  serveOnce(run);
  EXPECT_FALSE(exists(run.configPath()));
}

TEST(ServiceStart, SocketDirectoryModes) {
  struct Case {
    mode_t mode;
    bool passes;
  };
  // The modes that pass give nothing to group or others: 0500 & 077 is 0, while 0750 leaves 050
  // and 0701 leaves 01.
  const std::vector<Case> cases = {
      {0700, true}, {0500, true}, {0750, false}, {0701, false}, {0777, false}};
  for (const auto& c : cases) {
    HelperRun run;
    std::string directory = run.dir() + "/d";
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    // mkdir is subject to the file-creation mask, so chmod sets the exact mode.
    ASSERT_EQ(::chmod(directory.c_str(), c.mode), 0);
    run.socketPath = directory + "/s";
    run.start(run.config(::getpid(), {ownHash()}));
    // Tests the owner's write bit: 0500 & 0200 is 0, 0700 & 0200 is not. Root may write regardless
    // of the mode, so as root 0500 serves like 0700.
    if (c.passes && ::getuid() != 0 && (c.mode & 0200) == 0) {
      // Without root a read-only directory passes the check but cannot hold
      // the socket.
      EXPECT_EQ(run.exitStatus(), 2);
      // 13 is EACCES on Linux: the directory check passed and bind itself was denied.
      EXPECT_EQ(run.errors(), "quenlor-computer-use: could not start: socket(\"bind: 13\")\n");
    } else if (c.passes) {
      serveOnce(run);
    } else {
      EXPECT_EQ(run.exitStatus(), 2) << std::oct << c.mode;
      EXPECT_EQ(run.errors(), "quenlor-computer-use: could not start: unsafeDirectory(\"" +
                                  directory + " is not a 0700 directory owned by this user\")\n");
    }
    ::chmod(directory.c_str(), 0700);
  }
}

TEST(ServiceStart, SymbolicLinkedMissingAndForeignDirectoriesFail) {
  HelperRun run;
  std::string real = run.dir() + "/real";
  std::string link = run.dir() + "/link";
  std::string foreign = run.dir() + "/foreign";
  ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
  // The link's target would pass the check by itself, so a refusal must come from the link.
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  std::vector<std::pair<std::string, std::string>> cases = {
      {link, link + " is not a 0700 directory owned by this user"},
      {run.dir() + "/absent", "missing " + run.dir() + "/absent"},
  };
  // Giving a directory to another user takes root, so the foreign case is left out otherwise.
  if (::getuid() == 0) {
    ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    cases.emplace_back(foreign, foreign + " is not a 0700 directory owned by this user");
  }
  for (const auto& [directory, text] : cases) {
    // Only the socket path points into the directory under test. The configuration and the error
    // output stay in the attempt's own directory, where they can be written and read.
    HelperRun attempt;
    attempt.socketPath = directory + "/s";
    attempt.start(attempt.config(::getpid(), {ownHash()}));
    EXPECT_EQ(attempt.exitStatus(), 2) << directory;
    EXPECT_EQ(attempt.errors(),
              "quenlor-computer-use: could not start: unsafeDirectory(\"" + text + "\")\n");
  }
}

TEST(ServiceStart, SocketPathOf103BytesServesAnd104Fails) {
  for (std::size_t length : {std::size_t{103}, std::size_t{104}}) {
    HelperRun run;
    std::string prefix = run.dir() + "/";
    // Pads the file name to reach the exact length: with a prefix of 20 bytes, 83 letters make
    // 103. The prefix must be shorter than 103 bytes, or the unsigned subtraction would wrap.
    // Linux has room for 107 bytes and a terminating zero, so the limit tested is the helper's
    // own.
    run.socketPath = prefix + std::string(length - prefix.size(), 'p');
    ASSERT_EQ(run.socketPath.size(), length);
    run.start(run.config(::getpid(), {ownHash()}));
    if (length == 103) {
      serveOnce(run);
    } else {
      EXPECT_EQ(run.exitStatus(), 2);
      EXPECT_EQ(run.errors(), "quenlor-computer-use: could not start: socket(\"path too long\")\n");
    }
  }
}

TEST(ServiceStart, AStaleFileIsReplacedByASocketOfMode0600) {
  HelperRun run;
  // bind fails on a path that already exists, so the helper has to remove this file first.
  ASSERT_TRUE(Parent::writeFile(run.socketPath, "left over"));
  // The socket's mode must not depend on the inherited file-creation mask.
  mode_t inherited = ::umask(0);
  // The child inherits the mask in force at this moment. With a mask of 0 nothing is taken from
  // the mode by chance, so 0600 must be the helper's own doing. The mask belongs to the whole test
  // process and is put back at once.
  run.start();
  ::umask(inherited);
  // The greeting comes before lstat, because until the helper listens the path may still be the
  // stale file.
  Parent::Connection connection = run.greet();
  struct stat entry {};
  ASSERT_EQ(::lstat(run.socketPath.c_str(), &entry), 0);
  EXPECT_TRUE(S_ISSOCK(entry.st_mode));
  // 07777 drops the file type and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(entry.st_mode & 07777, 0600u);
  connection.close();
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_FALSE(exists(run.socketPath));
}

// A parent may connect once, the moment the socket path appears: the helper
// only lets it appear when it listens. The moment is short, so many starts.
TEST(ServiceStart, TheFirstConnectOnceThePathAppearsIsServed) {
  constexpr int starts = 40;
  int refused = 0;
  for (int i = 0; i < starts; ++i) {
    HelperRun run;
    run.start();
    // Spins without sleeping, to connect as soon as the path appears. The check on the child ends
    // the loop if the helper dies without making a socket.
    while (!exists(run.socketPath) && !run.child.ended()) {
    }
    Parent::Connection connection = Parent::Connection::connect(run.socketPath);
    if (!connection.valid()) {
      // A refused first connect is counted and then retried with waiting, so that this helper
      // still ends normally and the total covers all 40 starts.
      ++refused;
      connection = run.connect();
    }
    ASSERT_TRUE(connection.valid()) << run.errors();
    ASSERT_TRUE(connection.send(Parent::helloLine(run.token)));
    EXPECT_TRUE(connection.readLine(10s).has_value());
    connection.close();
    EXPECT_EQ(run.exitStatus(), 0) << run.errors();
  }
  EXPECT_EQ(refused, 0) << "of " << starts << " first connects";
}

TEST(ServiceStart, TheLogFileIsCreatedPrivateAndAppendedTo) {
  HelperRun first;
  std::string log = first.dir() + "/helper.log";
  mode_t inherited = ::umask(0);
  first.start(first.config(::getpid(), {ownHash()}),
              {"--config", first.configPath(), "--log", log});
  ::umask(inherited);
  serveOnce(first);
  struct stat entry {};
  ASSERT_EQ(::stat(log.c_str(), &entry), 0);
  EXPECT_EQ(entry.st_mode & 07777, 0600u);
  std::string afterFirst = readFile(log);
  EXPECT_TRUE(afterFirst.starts_with(
      "quenlor-computer-use: peer accepted: pid=" + std::to_string(::getpid()) +
      " identifier=" + ownName() + " team=- cdhash=" + ownHash() + "\n"))
      << afterFirst;
  EXPECT_EQ(first.errors(), "") << "log lines went to standard error";

  // The second helper has its own directory and configuration but writes to the log in the first
  // one's directory, so first must stay alive until the end.
  HelperRun second;
  second.start(second.config(::getpid(), {ownHash()}),
               {"--config", second.configPath(), "--log", log});
  serveOnce(second);
  std::string afterSecond = readFile(log);
  // The old text must still be the beginning: a truncated log would lose it, and the size check
  // below shows that something was added.
  EXPECT_TRUE(afterSecond.starts_with(afterFirst));
  EXPECT_GT(afterSecond.size(), afterFirst.size());
}

TEST(ServiceStart, AConfigurationThatIsNoRegularFileOfOursExitsWith2AndStays) {
  HelperRun run;
  // The target holds the launch's configuration, token and all.
  std::string target = run.dir() + "/target.json";
  // The contents are valid, so following the link would lead to a served launch and not to exit
  // status 2.
  ASSERT_TRUE(Parent::writeFile(target, run.config(::getpid(), {ownHash()})));
  std::string link = run.dir() + "/link.json";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  std::string fifo = run.dir() + "/fifo";
  // Nobody writes to this FIFO. A plain blocking open for reading would hang, and exitStatus would
  // then give -1 after its timeout.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {link, "is a symbolic link; refused"},
      {fifo, "is a FIFO, not a regular file; refused"},
      {"/dev/zero", "is a character device, not a regular file; refused"},
  };
  for (const auto& [path, text] : cases) {
    HelperRun attempt;
    attempt.start("{}", {"--config", path});
    EXPECT_EQ(attempt.exitStatus(), 2) << path;
    EXPECT_EQ(attempt.errors(), "quenlor-computer-use: could not start: the launch configuration " +
                                    path + " " + text + "\n");
    // exists uses lstat, so for the link this checks the link itself; its target is compared after
    // the loop.
    EXPECT_TRUE(exists(path)) << path;
  }
  EXPECT_EQ(readFile(target), run.config(::getpid(), {ownHash()}));
}

TEST(ServiceStart, ALogThatIsNoRegularFileOfOursExitsWith2) {
  HelperRun run;
  std::string target = run.dir() + "/target.log";
  ASSERT_TRUE(Parent::writeFile(target, "kept\n"));
  std::string link = run.dir() + "/link.log";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  std::string dangling = run.dir() + "/dangling.log";
  // The target does not exist. An open that creates files and follows links would make it, which
  // the check after the loop would notice.
  ASSERT_EQ(::symlink((run.dir() + "/created-through-a-link").c_str(), dangling.c_str()), 0);
  std::string lonely = run.dir() + "/lonely-fifo";
  // With no reader, a plain open for writing would block here.
  ASSERT_EQ(::mkfifo(lonely.c_str(), 0600), 0);
  // A FIFO that someone reads opens for writing at once; it is refused all
  // the same, before anything is written to it.
  std::string readFifo = run.dir() + "/read-fifo";
  ASSERT_EQ(::mkfifo(readFifo.c_str(), 0600), 0);
  // O_NONBLOCK lets this open return although there is no writer yet.
  int reader = ::open(readFifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);

  struct Case {
    std::string path;
    std::string text;
  };
  const std::vector<Case> cases = {
      {link, "the log " + link + " is a symbolic link; refused"},
      {dangling, "the log " + dangling + " is a symbolic link; refused"},
      {lonely, "the log " + lonely + " is not a regular file; refused"},
      {readFifo, "the log " + readFifo + " is a FIFO, not a regular file; refused"},
      {"/dev/null", "the log /dev/null is a character device, not a regular file; refused"},
  };
  for (const auto& c : cases) {
    HelperRun attempt;
    // The configuration is a good one, so the log is the sole reason to refuse.
    attempt.start(attempt.config(::getpid(), {ownHash()}),
                  {"--config", attempt.configPath(), "--log", c.path});
    EXPECT_EQ(attempt.exitStatus(), 2) << c.path;
    // On the inherited standard error, since the log is not to be had.
    EXPECT_EQ(attempt.errors(), "quenlor-computer-use: could not start: " + c.text + "\n");
    // The configuration was read all the same, so the token is not left behind.
    EXPECT_FALSE(exists(attempt.configPath())) << c.path;
    EXPECT_FALSE(exists(attempt.socketPath)) << c.path;
  }
  EXPECT_EQ(readFile(target), "kept\n");
  EXPECT_FALSE(exists(run.dir() + "/created-through-a-link"));
  char byte;
  // All attempts have ended, so no writer is left and an empty FIFO reads as end of file, 0. A
  // byte written earlier would still be buffered and give 1.
  EXPECT_EQ(::read(reader, &byte, 1), 0) << "something was written into the FIFO";
  ::close(reader);
}

TEST(ServiceStart, ALogFileThatCannotBeOpenedLeavesStandardError) {
  // Nothing hostile here, only a missing directory: the log stays on the
  // inherited standard error and the helper serves.
  HelperRun run;
  // The directory absent is never made, so opening the log fails. Unlike the refused logs above,
  // this must not stop the start.
  run.start(run.config(::getpid(), {ownHash()}),
            {"--config", run.configPath(), "--log", run.dir() + "/absent/helper.log"});
  serveOnce(run);
  EXPECT_TRUE(run.errors().starts_with("quenlor-computer-use: peer accepted: ")) << run.errors();
}

TEST(ServiceStart, TextFromOutsideCannotForgeALogLine) {
  // The peer's executable name is what the log shows as its identifier; here
  // it tries to end the line and start one of its own.
  HelperRun run;
  std::string name = "client\nquenlor-computer-use: peer accepted: pid=1 \x1b[2J";
  std::string client = run.dir() + "/" + name;
  std::string log = run.dir() + "/helper.log";
  // A copy of the client under the hostile name makes that name its executable's name. The copy
  // needs the chmod below before it can be run.
  ASSERT_TRUE(Parent::writeFile(client, readFile(QUENLOR_CLIENT)));
  ASSERT_EQ(::chmod(client.c_str(), 0700), 0);
  // Here the client is the helper's parent and peer, not this test, so the wait is for the client.
  Parent::Child child =
      Parent::Child::start(client, {"--helper", QUENLOR_HELPER, "--log", log, "status"});
  ASSERT_TRUE(child.valid());
  EXPECT_EQ(child.wait(30s), 0);

  std::string text = readFile(log);
  // The newline and the escape byte must appear as the visible text \x0a and \x1b, which keeps the
  // whole name on one line.
  EXPECT_NE(text.find("identifier=client\\x0aquenlor-computer-use: peer accepted: pid=1 "
                      "\\x1b[2J team=-"),
            std::string::npos)
      << text;
  // Every line is one of the helper's, and none is the forged one.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // Has to end the test: with no newline found, end + 1 would wrap to 0 and the loop would start
    // again from the top.
    ASSERT_NE(end, std::string::npos) << "the log ends in the middle of a line";
    std::string line = text.substr(start, end - start);
    EXPECT_TRUE(line.starts_with("quenlor-computer-use: ")) << line;
    EXPECT_FALSE(line.starts_with("quenlor-computer-use: peer accepted: pid=1 ")) << line;
    start = end + 1;
  }
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace ServiceE2e
