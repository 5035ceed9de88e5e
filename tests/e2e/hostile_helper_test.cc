// The real quenlor-computer-use, and quenlor-mcp in front of it, against
// hostile apps (hostile_atspi_app.py) whose windows would make a "state"
// reply huge: every element listing thousands of children, or offering 64
// action names of 32,000 bytes each. One request must keep the reply and
// the processes' memory bounded, and the helper must still answer after it.
// Runs inside with-desktop --a11y (the test's emulator).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "hostile_app.h"
#include "parent.h"

namespace {

using namespace std::chrono_literals;
using HostileE2e::HostileApp;
using NJson = nlohmann::json;

// The element records of one "state" reply take at most this many bytes
// (the protocol document states it); the rest of a reply without a
// screenshot (app, title, frame) is small.
constexpr std::size_t elementBytes = 4 * 1024 * 1024;
constexpr std::size_t replySlack = 64 * 1024;

constexpr long helperPeakKb = 100 * 1024;
constexpr long mcpPeakKb = 150 * 1024;

// The peak resident memory of a running process, in kB; -1 when unknown.
long peakRssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

struct Fixture {
  const char* name;
  std::vector<std::string> options;
  int maxNodes;
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }

const Fixture fixtures[] = {
    {"FanOut", {"--x11", "--fanout", "3000"}, 1500},
    {"FatActions", {"--x11", "--flat", "400", "--fat-actions"}, 400},
    {"LongTexts", {"--x11", "--flat", "1500", "--long-texts"}, 1500},
};

class HostileHelper : public ::testing::TestWithParam<Fixture> {};

TEST_P(HostileHelper, OneStateIsBoundedAndTheHelperStillAnswers) {
  HostileApp app(GetParam().options);
  ASSERT_TRUE(app.ok()) << app.error();
  Parent::LaunchOptions options;
  options.helper = QUENLOR_HELPER;
  Parent::Launch launch(options);
  ASSERT_TRUE(launch.started()) << launch.error();
  Parent::Connection connection = launch.greet();
  ASSERT_TRUE(connection.valid()) << launch.error();
  const pid_t helper = launch.child().pid();

  NJson request = {{"id", 1},
                   {"method", "state"},
                   {"params", {{"pid", app.pid()}, {"maxNodes", GetParam().maxNodes}}}};
  ASSERT_TRUE(connection.send(request.dump() + "\n"));
  std::optional<std::string> line = connection.readLine(120s);
  ASSERT_TRUE(line.has_value()) << "no reply to state";
  long peak = peakRssKb(helper);
  NJson reply = NJson::parse(*line, nullptr, false);
  ASSERT_TRUE(reply.is_object()) << line->substr(0, 200);
  ASSERT_EQ(reply["ok"], true) << line->substr(0, 200);
  const NJson& state = reply["result"];
  std::printf("%s: reply %zu bytes, %zu elements, truncated %s, helper peak RSS %ld kB\n",
              GetParam().name, line->size(), state["elements"].size(),
              state["truncated"].dump().c_str(), peak);
  EXPECT_LE(line->size(), elementBytes + replySlack);
  EXPECT_EQ(state["truncated"], true);
  ASSERT_FALSE(state["elements"].empty());
  EXPECT_EQ(state["elements"][0]["title"], "Hostile window");
  ASSERT_GT(peak, 0);
  EXPECT_LT(peak, helperPeakKb);

  ASSERT_TRUE(connection.send(R"({"id":2,"method":"windows","params":{"pid":)" +
                              std::to_string(app.pid()) + "}}\n"));
  std::optional<std::string> next = connection.readLine(30s);
  ASSERT_TRUE(next.has_value()) << "the helper no longer answers";
  EXPECT_EQ(NJson::parse(*next, nullptr, false)["ok"], true) << *next;
}

// quenlor-mcp as an MCP client starts it: standard input and output are
// pipes of ours, standard error is dropped. Killed when the object goes.
class McpServer {
 public:
  McpServer() {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      int quiet = open("/dev/null", O_WRONLY);
      dup2(in[0], 0);
      dup2(out[1], 1);
      if (quiet >= 0) dup2(quiet, 2);
      execl(QUENLOR_MCP, QUENLOR_MCP, "--helper", QUENLOR_HELPER, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = Parent::Connection(out[0]);
  }
  ~McpServer() {
    if (input_ >= 0) close(input_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  McpServer(const McpServer&) = delete;
  McpServer& operator=(const McpServer&) = delete;

  [[nodiscard]] bool ok() const { return pid_ > 0 && input_ >= 0; }
  [[nodiscard]] pid_t pid() const { return pid_; }

  bool send(const NJson& message) {
    std::string line = message.dump() + "\n";
    std::string_view rest = line;
    while (!rest.empty()) {
      ssize_t n = write(input_, rest.data(), rest.size());
      if (n <= 0) return false;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  std::optional<std::string> readLine(std::chrono::milliseconds timeout) {
    return output_.readLine(timeout);
  }

  // The helper it started: its only child.
  [[nodiscard]] pid_t helper() const {
    std::ifstream children("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) +
                           "/children");
    pid_t child = -1;
    children >> child;
    return child;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  Parent::Connection output_;
};

TEST_P(HostileHelper, OneToolCallKeepsTheMcpServerBounded) {
  HostileApp app(GetParam().options);
  ASSERT_TRUE(app.ok()) << app.error();
  McpServer mcp;
  ASSERT_TRUE(mcp.ok());
  ASSERT_TRUE(mcp.send({{"jsonrpc", "2.0"},
                        {"id", 1},
                        {"method", "initialize"},
                        {"params",
                         {{"protocolVersion", "2025-06-18"},
                          {"capabilities", NJson::object()},
                          {"clientInfo", {{"name", "hostile-test"}, {"version", "1"}}}}}}));
  ASSERT_TRUE(mcp.readLine(30s).has_value()) << "no answer to initialize";
  ASSERT_TRUE(mcp.send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));
  ASSERT_TRUE(
      mcp.send({{"jsonrpc", "2.0"},
                {"id", 2},
                {"method", "tools/call"},
                {"params",
                 {{"name", "get_window_state"},
                  {"arguments", {{"pid", app.pid()}, {"max_nodes", GetParam().maxNodes}}}}}}));
  std::optional<std::string> line = mcp.readLine(120s);
  ASSERT_TRUE(line.has_value()) << "no answer to the tool call";
  long peak = peakRssKb(mcp.pid());
  long helperPeak = peakRssKb(mcp.helper());
  NJson answer = NJson::parse(*line, nullptr, false);
  std::printf("%s through quenlor-mcp: answer %zu bytes, server peak RSS %ld kB, helper %ld kB\n",
              GetParam().name, line->size(), peak, helperPeak);
  ASSERT_TRUE(answer.is_object()) << line->substr(0, 200);
  EXPECT_FALSE(answer["result"].value("isError", false)) << line->substr(0, 400);
  ASSERT_GT(peak, 0);
  EXPECT_LT(peak, mcpPeakKb);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HostileHelper, ::testing::ValuesIn(fixtures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
