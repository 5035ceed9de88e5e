// Service-mode start-up of the real helper: usage, configuration, socket
// directory, socket path and the log file.
#include <sys/stat.h>

#include "service_fixture.h"

namespace ServiceE2e {
namespace {

const std::string usageLine =
    "quenlor-computer-use: usage: quenlor-computer-use --config <file> | --probe\n";

// Ends a run that started: completes a session, which ends the process with 0.
void serveOnce(HelperRun& run) {
  Parent::Connection connection = run.greet();
  connection.close();
  EXPECT_EQ(run.exitStatus(), 0) << run.errors();
  EXPECT_FALSE(exists(run.socketPath)) << "the socket file was left behind";
}

TEST(ServiceStart, UsageErrorsExitWith64) {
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
    EXPECT_FALSE(exists(run.configPath())) << c.text;
  }
}

TEST(ServiceStart, TheFirstConfigOptionCounts) {
  HelperRun run;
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
  const std::vector<Case> cases = {
      {0700, true}, {0500, true}, {0750, false}, {0701, false}, {0777, false}};
  for (const auto& c : cases) {
    HelperRun run;
    std::string directory = run.dir() + "/d";
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(directory.c_str(), c.mode), 0);
    run.socketPath = directory + "/s";
    run.start(run.config(::getpid(), {ownHash()}));
    if (c.passes && ::getuid() != 0 && (c.mode & 0200) == 0) {
      // Without root a read-only directory passes the check but cannot hold
      // the socket.
      EXPECT_EQ(run.exitStatus(), 2);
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
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  std::vector<std::pair<std::string, std::string>> cases = {
      {link, link + " is not a 0700 directory owned by this user"},
      {run.dir() + "/absent", "missing " + run.dir() + "/absent"},
  };
  if (::getuid() == 0) {
    ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    cases.emplace_back(foreign, foreign + " is not a 0700 directory owned by this user");
  }
  for (const auto& [directory, text] : cases) {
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
  ASSERT_TRUE(Parent::writeFile(run.socketPath, "left over"));
  // The socket's mode must not depend on the inherited file-creation mask.
  mode_t inherited = ::umask(0);
  run.start();
  ::umask(inherited);
  Parent::Connection connection = run.greet();
  struct stat entry {};
  ASSERT_EQ(::lstat(run.socketPath.c_str(), &entry), 0);
  EXPECT_TRUE(S_ISSOCK(entry.st_mode));
  EXPECT_EQ(entry.st_mode & 07777, 0600u);
  connection.close();
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_FALSE(exists(run.socketPath));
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

  HelperRun second;
  second.start(second.config(::getpid(), {ownHash()}),
               {"--config", second.configPath(), "--log", log});
  serveOnce(second);
  std::string afterSecond = readFile(log);
  EXPECT_TRUE(afterSecond.starts_with(afterFirst));
  EXPECT_GT(afterSecond.size(), afterFirst.size());
}

TEST(ServiceStart, ALogFileThatCannotBeOpenedLeavesStandardError) {
  HelperRun run;
  run.start(run.config(::getpid(), {ownHash()}),
            {"--config", run.configPath(), "--log", run.dir() + "/absent/helper.log"});
  serveOnce(run);
  EXPECT_TRUE(run.errors().starts_with("quenlor-computer-use: peer accepted: ")) << run.errors();
}

}  // namespace
}  // namespace ServiceE2e
