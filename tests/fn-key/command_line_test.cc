// The command line: whole-argument options, the first --connect, and which
// mode wins.
#include "command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct Case {
  std::vector<std::string> arguments;
  std::optional<std::string> connectPath;
  Mode mode;
};

TEST(CommandLine, ChoosesTheChannelAndTheMode) {
  const Case cases[] = {
      {{"fn"}, std::nullopt, Mode::listening},
      {{"fn", "--check"}, std::nullopt, Mode::check},
      {{"fn", "--request"}, std::nullopt, Mode::request},
      {{"fn", "--request", "--check"}, std::nullopt, Mode::check},
      {{"fn", "--check", "--request"}, std::nullopt, Mode::check},
      {{"fn", "--connect", "/tmp/s"}, "/tmp/s", Mode::listening},
      {{"fn", "--connect", "/tmp/s", "--check"}, "/tmp/s", Mode::check},
      {{"fn", "--request", "--connect", "/tmp/s"}, "/tmp/s", Mode::request},
      // Only the first --connect counts.
      {{"fn", "--connect", "/a", "--connect", "/b"}, "/a", Mode::listening},
      // As the last argument it has no path and is ignored.
      {{"fn", "--check", "--connect"}, std::nullopt, Mode::check},
      // The first --connect is the one that counts, even when it is last.
      {{"fn", "--connect", "/a", "x", "--connect"}, "/a", Mode::listening},
      // Whatever follows is the path, even an option.
      {{"fn", "--connect", "--check"}, "--check", Mode::check},
      // Options are whole, case-sensitive arguments.
      {{"fn", "--checked", "--Request", "-check", "--check=1"}, std::nullopt, Mode::listening},
      {{"fn", "--connect=/tmp/s", "--CONNECT", "/tmp/s"}, std::nullopt, Mode::listening},
      {{"fn", "stray", "--request", "words"}, std::nullopt, Mode::request},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.arguments) joined += a + " ";
    SCOPED_TRACE(joined);
    Options options = CommandLine::options(c.arguments);
    EXPECT_EQ(options.connectPath, c.connectPath);
    EXPECT_EQ(options.mode, c.mode);
  }
}

TEST(CommandLine, ArgumentSearchesFromTheProgramPathOn) {
  EXPECT_EQ(CommandLine::argument({"--connect", "/p"}, "--connect"), "/p");
  EXPECT_EQ(CommandLine::argument({"fn", "--connect", "", "x"}, "--connect"), "");
  EXPECT_EQ(CommandLine::argument({}, "--connect"), std::nullopt);
  EXPECT_TRUE(CommandLine::has({"--check"}, "--check"));
  EXPECT_FALSE(CommandLine::has({"fn", "--check "}, "--check"));
}

}  // namespace
