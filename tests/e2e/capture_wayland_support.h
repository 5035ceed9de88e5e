#pragma once
// Shared by the Wayland capture tests: a child process in a group of its own,
// swaymsg for moving windows (fine for a test; the product never runs it),
// and a colour comparison.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace CaptureWayland {

// A process in a group of its own, stopped with its group; its standard
// output is readable until its first line.
class Started {
 public:
  explicit Started(const std::vector<std::string>& argv) {
    int fds[2] = {-1, -1};
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~Started() {
    if (out_ >= 0) close(out_);
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        kill(-pid_, SIGKILL);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  [[nodiscard]] pid_t pid() const { return pid_; }
  // The first line the process prints (the test's timeout bounds the wait).
  std::string firstLine() {
    std::string line;
    char ch = 0;
    while (out_ >= 0 && read(out_, &ch, 1) == 1 && ch != '\n') line += ch;
    return line;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

inline std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

inline bool near(std::uint32_t rgba, std::uint32_t rgb) {
  for (const int shift : {24, 16, 8}) {
    const int got = static_cast<int>((rgba >> shift) & 0xff);
    const int want = static_cast<int>((rgb >> (shift - 8)) & 0xff);
    if (std::abs(got - want) > 2) return false;
  }
  return (rgba & 0xff) == 0xff;
}

}  // namespace CaptureWayland
