// The probe run by the real helper binary, without a display or a session
// bus. Every process started here is killed and reaped by its own object.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The environment of a machine with no desktop session: the probe must work
// there.
std::vector<std::string> headlessEnvironment() {
  const char* dropped[] = {
      "DISPLAY=", "WAYLAND_DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=", "AT_SPI_BUS_ADDRESS="};
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    bool keep = true;
    for (const char* d : dropped) keep = keep && std::strncmp(*e, d, std::strlen(d)) != 0;
    if (keep) env.emplace_back(*e);
  }
  return env;
}

// The helper started with the given arguments; standard output and error are
// pipes unless stdoutReaderGone, when standard output is a pipe nobody reads.
class Helper {
 public:
  explicit Helper(const std::vector<std::string>& arguments, bool stdoutReaderGone = false) {
    std::vector<std::string> argv = {QUENLOR_HELPER};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = headlessEnvironment();
    std::vector<char*> argp, envp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    if (stdoutReaderGone) {
      close(out[0]);
      out[0] = -1;
    }
    int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(devnull, 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      execve(argp[0], argp.data(), envp.data());
      _exit(127);
    }
    close(devnull);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }

  ~Helper() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }

  [[nodiscard]] bool started() const { return pid_ > 0; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] const std::string& output() const { return output_; }

  // Reads standard output until it holds a newline, it ends, or the bound
  // passes. True when a newline arrived.
  bool readLine(double boundSeconds) {
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(boundSeconds));
    while (output_.find('\n') == std::string::npos) {
      if (!readSome(deadline)) break;
    }
    return output_.find('\n') != std::string::npos;
  }

  // Reads both outputs to their end and reaps the process; kills it when it
  // runs past the bound. The exit status, or -1 when it did not exit normally.
  int finish(double boundSeconds) {
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(boundSeconds));
    while ((out_ >= 0 || err_ >= 0) && readSome(deadline)) {
    }
    if (Clock::now() >= deadline) kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Ends a process that is still running, by its pid.
  void stop() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }

 private:
  // One read from whichever pipe has data; false at the deadline or when
  // both have ended.
  bool readSome(Clock::time_point deadline) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || (out_ < 0 && err_ < 0)) return false;
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0) return false;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      int& fd = i == 0 ? out_ : err_;
      if (n > 0) {
        (i == 0 ? output_ : errors_).append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fd);
        fd = -1;
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool reaped_ = false;
  std::string output_;
  std::string errors_;
};

// Checks that output is exactly one probe line and returns its object.
nlohmann::json expectProbeLine(const std::string& output) {
  EXPECT_FALSE(output.empty());
  if (output.empty()) return nullptr;
  EXPECT_EQ(output.back(), '\n');
  EXPECT_EQ(output.find('\n'), output.size() - 1) << output;
  std::string line = output.substr(0, output.find('\n'));
  auto object = nlohmann::json::parse(line, nullptr, false);
  EXPECT_TRUE(object.is_object()) << line;
  if (!object.is_object()) return nullptr;
  // nlohmann keeps keys sorted and dumps compactly: equal text means the
  // line was compact with sorted keys.
  EXPECT_EQ(object.dump(), line);
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"accessibility", "bundleId", "macos", "screenRecording",
                                            "screenshots", "team", "version"}));
  return object;
}

bool isProbeLine(const std::string& output) {
  auto object = nlohmann::json::parse(output.substr(0, output.find('\n')), nullptr, false);
  return object.is_object() && object.contains("macos");
}

TEST(ProbeE2e, PrintsOneSortedCompactLine) {
  Helper helper({"--probe"});
  ASSERT_TRUE(helper.started());
  EXPECT_EQ(helper.finish(30), 0);
  auto object = expectProbeLine(helper.output());
  ASSERT_TRUE(object.is_object());
  EXPECT_TRUE(object["accessibility"].is_boolean());
  EXPECT_TRUE(object["screenRecording"].is_boolean());
  EXPECT_TRUE(object["screenshots"].is_boolean());
  ASSERT_TRUE(object["macos"].is_string());
  EXPECT_TRUE(std::regex_match(object["macos"].get<std::string>(),
                               std::regex(R"((0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))")))
      << object["macos"];
  EXPECT_EQ(object["bundleId"], "com.quenlor.app.computer-use");
  ASSERT_TRUE(object["version"].is_string());
  EXPECT_FALSE(object["version"].get<std::string>().empty());
  EXPECT_EQ(object["team"], "");
  // No display: nothing can be captured.
  EXPECT_EQ(object["screenRecording"], false);
}

TEST(ProbeE2e, AskWithoutProbeRunsAProbe) {
  for (const char* what : {"accessibility", "screenRecording", "camera"}) {
    SCOPED_TRACE(what);
    Helper helper({"--ask", what});
    ASSERT_TRUE(helper.started());
    EXPECT_EQ(helper.finish(30), 0);
    expectProbeLine(helper.output());
  }
}

TEST(ProbeE2e, AskInLastPlaceIsNoProbe) {
  Helper helper({"--ask"});
  ASSERT_TRUE(helper.started());
  (void)helper.finish(30);
  EXPECT_FALSE(isProbeLine(helper.output())) << helper.output();
}

TEST(ProbeE2e, ProbeLeavesTheConfigurationFileAlone) {
  char folder[] = "/tmp/quenlor-probe-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::filesystem::path config = std::filesystem::path(folder) / "launch.json";
  const std::string text = R"({"socket":")" + std::string(folder) + R"(/s","token":")" +
                           std::string(64, 'a') + R"(","parentPid":)" + std::to_string(getpid()) +
                           "}";
  { std::ofstream(config) << text; }
  Helper helper({"--probe", "--config", config.string()});
  ASSERT_TRUE(helper.started());
  EXPECT_EQ(helper.finish(30), 0);
  expectProbeLine(helper.output());
  std::ifstream in(config);
  std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(after, text);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder) / "s"));
  std::filesystem::remove_all(folder);
}

int threadCount(pid_t pid) {
  DIR* tasks = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (tasks == nullptr) return -1;
  int n = 0;
  while (dirent* entry = readdir(tasks)) n += entry->d_name[0] != '.' ? 1 : 0;
  closedir(tasks);
  return n;
}

TEST(ProbeE2e, HoldSleepsAfterThePrintedLineOnTheOneThread) {
  Helper helper({"--probe", "--hold", "30"});
  ASSERT_TRUE(helper.started());
  ASSERT_TRUE(helper.readLine(20));
  expectProbeLine(helper.output());
  // The line is out while the pause has most of its 30 s to go.
  EXPECT_EQ(waitpid(helper.pid(), nullptr, WNOHANG), 0);
  // A helper thread that has finished its work may still be on its way out
  // for a moment on a loaded machine; none may stay.
  int threads = threadCount(helper.pid());
  for (int i = 0; i < 40 && threads > 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    threads = threadCount(helper.pid());
  }
  EXPECT_EQ(threads, 1);
  helper.stop();
}

TEST(ProbeE2e, HoldValuesEndWithTheLine) {
  for (const char* hold : {"0.3", "abc", "0", "-5", " 2", "nan"}) {
    SCOPED_TRACE(hold);
    Helper helper({"--probe", "--hold", hold});
    ASSERT_TRUE(helper.started());
    EXPECT_EQ(helper.finish(30), 0);
    expectProbeLine(helper.output());
  }
}

TEST(ProbeE2e, ReaderGoneStillExitsWithZero) {
  Helper helper({"--probe"}, /*stdoutReaderGone=*/true);
  ASSERT_TRUE(helper.started());
  EXPECT_EQ(helper.finish(30), 0);
}

}  // namespace
