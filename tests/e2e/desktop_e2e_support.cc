/*
 * Starts the fixture app and the client as child processes, and collects what they print within
 * time limits. Both go through spawnWithPipe, which hands back a pid and the read end of the
 * child's stdout; the caller reads with readSome, closes the descriptor and then calls reap, so no
 * child is left as a zombie. A FixtureApp counts as ready only after its own ready line and a
 * separate check on the accessibility bus. runClient's output is then cut into JSON by replies.
 */
#include "desktop_e2e_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kReadySeconds = 30;

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads the output to its end so the child cannot block on a full pipe, then returns its exit
// status, or -1. The limit applies to each read, not to the whole run.
int run(const std::vector<std::string>& argv) {
  int out = -1;
  pid_t pid = spawnWithPipe(argv, out);
  if (pid < 0) return -1;
  std::string ignored;
  while (readSome(out, ignored, kReadySeconds)) {
  }
  close(out);
  return reap(pid, kReadySeconds);
}

}  // namespace

namespace {

std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // The "=" keeps a name from matching a longer one: "HOME=/x" replaces HOME but not HOMEPAGE.
    for (const std::string& x : extra) replaced = replaced || x.rfind(name + "=", 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

}  // namespace

// On success the caller owns readEnd and must reap the pid; on failure readEnd is left as it was.
pid_t spawnWithPipe(const std::vector<std::string>& argv, int& readEnd,
                    const std::vector<std::string>& extra) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env = environmentWith(extra);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // With the write end still open here, the reader would never see end of file.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  readEnd = fds[0];
  return pid;
}

// False means timeout, end of file or an error alike.
bool readSome(int fd, std::string& into, double seconds) {
  pollfd p{fd, POLLIN, 0};
  int timeout = static_cast<int>(seconds * 1000);
  // Callers pass the time they have left, which can be negative, and poll would take that as no
  // limit: -0.5 s becomes -500, then 0.
  if (timeout < 0) timeout = 0;
  if (poll(&p, 1, timeout) <= 0) return false;
  char buffer[65536];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  into.append(buffer, static_cast<std::size_t>(n));
  return true;
}

int reap(pid_t pid, double seconds) {
  auto start = Clock::now();
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (since(start) > seconds) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(10000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

FixtureApp::FixtureApp(const Options& options) {
  std::vector<std::string> argv = {options.program.empty() ? QUENLOR_FIXTURE_APP : options.program,
                                   "--app-id", options.appId};
  if (options.plain) argv.push_back("--plain");
  if (options.seeThrough) argv.push_back("--see-through");
  argv.insert(argv.end(), options.flags.begin(), options.flags.end());
  int out = -1;
  pid_ = spawnWithPipe(argv, out);
  if (pid_ < 0) {
    error_ = "could not start " + argv[0];
    return;
  }
  auto start = Clock::now();
  std::string said;
  // The line may come in pieces; each read gets only what is left of the 30 seconds.
  while (said.find('\n') == std::string::npos) {
    if (!readSome(out, said, kReadySeconds - since(start))) break;
  }
  close(out);  // the app writes nothing more that matters
  if (said.rfind("ready ", 0) != 0) {
    error_ = "the fixture app did not get ready: \"" + said + "\"";
    return;
  }
  std::string windows = options.windows > 0 ? std::to_string(options.windows)
                        : options.plain     ? "1"
                                            : "2";
  if (run({"/usr/bin/python3", QUENLOR_WAIT_A11Y, std::to_string(pid_), windows,
           std::to_string(kReadySeconds)}) != 0) {
    error_ = "the fixture app did not appear on the accessibility bus";
  }
}

FixtureApp::~FixtureApp() {
  if (pid_ <= 0) return;
  kill(pid_, SIGCONT);  // a stopped app cannot act on SIGTERM
  kill(pid_, SIGTERM);
  reap(pid_, 5);
}

void FixtureApp::signal(int number) const {
  // Without the check, a pid_ of -1 would signal every process this user may signal.
  if (pid_ > 0) kill(pid_, number);
}

pid_t endedPid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  if (child > 0) waitpid(child, nullptr, 0);
  // Already reaped, so the number belongs to no process until the system reuses it.
  return child;
}

ClientRun runClient(const std::vector<std::string>& arguments, double boundSeconds) {
  ClientRun result;
  std::vector<std::string> argv = {QUENLOR_CLIENT};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  int out = -1;
  auto start = Clock::now();
  pid_t pid = spawnWithPipe(argv, out);
  if (pid < 0) return result;
  std::size_t consumed = 0;
  while (since(start) < boundSeconds) {
    if (!readSome(out, result.output, boundSeconds - since(start))) break;
    // Stamp each completed line as it arrives.
    for (std::size_t nl; (nl = result.output.find('\n', consumed)) != std::string::npos;) {
      result.lines.push_back(result.output.substr(consumed, nl - consumed));
      result.lineSeconds.push_back(since(start));
      // For "a\nbc" this stores "a" and moves to 2; an unfinished "bc" stays in output only.
      consumed = nl + 1;
    }
  }
  close(out);
  // Leaves at least a second to exit after closing stdout, even when the bound is used up.
  result.status = reap(pid, std::max(1.0, boundSeconds - since(start)));
  return result;
}

std::vector<nlohmann::json> replies(const ClientRun& run, std::size_t requests) {
  std::vector<nlohmann::json> parsed;
  // Takes the last lines: 5 lines for 3 requests start at index 2. Fewer lines are all returned,
  // so callers check the size.
  std::size_t first = run.lines.size() > requests ? run.lines.size() - requests : 0;
  for (std::size_t i = first; i < run.lines.size(); ++i) {
    nlohmann::json reply = nlohmann::json::parse(run.lines[i], nullptr, false);
    // A line that is not JSON becomes null, so later replies keep their index.
    parsed.push_back(reply.is_discarded() ? nlohmann::json() : reply);
  }
  return parsed;
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "desktop-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data())) path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // Passing an error code keeps remove_all from throwing out of the destructor.
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}
