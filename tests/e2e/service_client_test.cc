// The developer client against the real helper, and how it shows replies.
#include <sys/wait.h>

#include <cstdio>

#include "requests.h"
#include "service_fixture.h"

namespace ServiceE2e {
namespace {

// Runs the client binary through a shell and compares its exit status and output lines, then tests
// the request parser within the test process. The first group goes through runClient, which
// returns an Outcome whose status stays -1 when the shell cannot be started or does not exit
// normally. The second group starts no helper: it parses an argument list, turns requests into
// protocol lines and hands made-up replies to show.
struct Outcome {
  int status = -1;
  std::vector<std::string> lines;
};

// Runs quenlor-client with args (each single-quoted for the shell) and the
// environment assignments in env; the lines are its standard output, or its
// standard error with errorsOnly.
Outcome runClient(const std::vector<std::string>& args, bool errorsOnly = false,
                  const std::string& env = "") {
  // Assignments in env come first, so the shell sets them for this one command. Single quotes
  // carry JSON through unchanged, but an argument must not hold a single quote itself. A test can
  // pass its own --helper in args: it comes later on the line, and the tests below expect it to
  // win.
  std::string command = env + " '" QUENLOR_CLIENT "' --helper '" QUENLOR_HELPER "'";
  for (const auto& arg : args) command += " '" + arg + "'";
  // The order matters: 2>&1 first points standard error at the pipe, then standard output alone is
  // discarded. The other way round, both would end in /dev/null.
  command += errorsOnly ? " 2>&1 >/dev/null" : " 2>/dev/null";
  Outcome outcome;
  FILE* output = ::popen(command.c_str(), "r");
  if (output == nullptr) return outcome;
  char line[65536];
  // Reads to the end before pclose, so the client can write all its output. A line of more than
  // 65535 bytes would come back as several entries.
  while (std::fgets(line, sizeof line, output) != nullptr) {
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    outcome.lines.push_back(text);
  }
  int status = ::pclose(output);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

TEST(ServiceClient, PrintsOneLinePerReplyInOrder) {
  // Four requests give three lines, because the raw "[1]" gets no reply. It still uses up number
  // 2, so windows is sent as 3 and status as 4, while the first raw request keeps its own id "x".
  Outcome outcome = runClient(
      {"raw", R"({"id":"x","method":"nope"})", "raw", "[1]", "windows", "--pid", "0", "status"});
  EXPECT_EQ(outcome.status, 0);
  ASSERT_EQ(outcome.lines.size(), 3u);
  EXPECT_EQ(outcome.lines[0],
            R"({"id":"x","ok":false,"error":"Unknown method nope.","code":"unknown-method"})");
  EXPECT_EQ(outcome.lines[1],
            R"({"id":3,"ok":false,"error":"pid is required.","code":"bad-args"})");
  EXPECT_TRUE(outcome.lines[2].starts_with(R"({"id":4,"ok":true,"result":{)")) << outcome.lines[2];
}

TEST(ServiceClient, UsageAndStartFailures) {
  // Mistakes in the command line itself give 64; a helper that cannot serve gives 1.
  EXPECT_EQ(runClient({}).status, 64);
  EXPECT_EQ(runClient({"windows"}).status, 64);
  EXPECT_EQ(runClient({"state", "--pid", "x"}).status, 64);
  EXPECT_EQ(runClient({"dance"}).status, 64);
  // A "helper" that ends at once never listens.
  EXPECT_EQ(runClient({"--helper", "/bin/true", "status"}).status, 1);
}

TEST(ServiceClient, HelpGoesToStandardOutput) {
  Outcome outcome = runClient({"--help"});
  EXPECT_EQ(outcome.status, 0);
  ASSERT_FALSE(outcome.lines.empty());
  EXPECT_TRUE(outcome.lines[0].starts_with("usage: quenlor-client")) << outcome.lines[0];
  // With errorsOnly the pipe carries standard error, so no lines means that the help left it
  // empty.
  EXPECT_TRUE(runClient({"-h"}, true).lines.empty());
}

// Each mistake is named, with the way out.
TEST(ServiceClient, ErrorsSayWhatWasWrongAndWhatToDo) {
  struct Case {
    std::vector<std::string> args;
    std::string said;
    std::string env = "";
  };
  const std::vector<Case> cases = {
      {{},
       "quenlor-client: no request given; name one, for example: status; see quenlor-client "
       "--help"},
      {{"windows"},
       "quenlor-client: windows needs --pid N, the process id of an app that apps lists; see "
       "quenlor-client --help"},
      {{"state", "--pid", "x"},
       "quenlor-client: --pid needs a decimal integer, not 'x'; see quenlor-client --help"},
      {{"apps", "--pid", "3"},
       "quenlor-client: apps does not take --pid (it takes no options); see quenlor-client --help"},
      {{"dance"},
       "quenlor-client: unknown request 'dance'; the requests are status, request, apps, windows, "
       "state and raw; see quenlor-client --help"},
      {{"--log"}, "quenlor-client: --log needs a value after it; see quenlor-client --help"},
      {{"--helper", "/nonexistent/helper", "status"},
       "quenlor-client: cannot start the helper /nonexistent/helper: No such file or directory; "
       "name the helper with --helper PATH, or put quenlor-computer-use beside quenlor-client"},
      {{"status"},
       "quenlor-client: cannot make a private directory in /nonexistent/tmp: No such file or "
       "directory; set TMPDIR to a writable directory",
       "TMPDIR=/nonexistent/tmp"},
      {{"--helper", "/bin/true", "status"},
       "quenlor-client: the helper ended with status 0; run again with --log FILE to read the "
       "helper's log"},
  };
  for (const auto& c : cases) {
    Outcome outcome = runClient(c.args, true, c.env);
    // Must stop the test here when nothing was printed, since the next line reads the first entry.
    ASSERT_EQ(outcome.lines.size(), 1u) << c.said;
    EXPECT_EQ(outcome.lines[0], c.said);
  }
}

TEST(ClientRequests, Lines) {
  std::string problem;
  // An option belongs to the request before it: --pid 12 goes to windows, --pid 5 to state.
  auto requests = Requests::parse({"status", "request", "--what", "accessibility", "apps",
                                   "windows", "--pid", "12", "state", "--pid", "5", "--window", "1",
                                   "--max-nodes", "30", "--screenshot", "/tmp/x.png", "raw", "{}"},
                                  problem);
  EXPECT_EQ(problem, "");
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[0].line(1), R"({"id":1,"method":"status","params":{}})"
                                 "\n");
  EXPECT_EQ(requests[1].line(2), R"({"id":2,"method":"request","params":{"what":"accessibility"}})"
                                 "\n");
  EXPECT_EQ(requests[3].line(4), R"({"id":4,"method":"windows","params":{"pid":12}})"
                                 "\n");
  // The file path is not sent. The helper is told just screenshot:true, and the path stays with
  // the request for show to use.
  EXPECT_EQ(
      requests[4].line(5),
      R"({"id":5,"method":"state","params":{"pid":5,"window":1,"maxNodes":30,"screenshot":true}})"
      "\n");
  // A raw request goes out as given plus a newline; the number 6 is not put into it.
  EXPECT_EQ(requests[5].line(6), "{}\n");
  EXPECT_TRUE(requests[5].expectsReply);
}

TEST(ClientRequests, AScreenshotIsWrittenToItsFile) {
  HelperRun scratch;  // only for its private directory
  std::string file = scratch.dir() + "/shot.png";
  std::string problem;
  auto requests = Requests::parse({"state", "--pid", "5", "--screenshot", file}, problem);
  ASSERT_EQ(requests.size(), 1u);
  // "iVBORw0KGgo=" is the Base64 of the eight bytes of the PNG signature.
  auto shown = requests[0].show(
      R"({"id":1,"ok":true,"result":{"app":"x","png":"iVBORw0KGgo=","nodes":[]}})", problem);
  ASSERT_TRUE(shown) << problem;
  // The png member is taken out, and the file's path and decoded size are added at the end of the
  // result.
  EXPECT_EQ(*shown, R"({"id":1,"ok":true,"result":{"app":"x","nodes":[],"pngFile":")" + file +
                        R"(","pngBytes":8}})");
  EXPECT_EQ(readFile(file), "\x89PNG\r\n\x1a\n");
  // Replies without a picture are shown as they came.
  std::string plain = R"({"id":2,"ok":true,"result":{"screenshotError":"No."}})";
  EXPECT_EQ(requests[0].show(plain, problem), plain);
}

}  // namespace
}  // namespace ServiceE2e
