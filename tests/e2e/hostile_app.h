/*
 * Starts the app in a forked child and learns through a file that it is up: the child gets the
 * path of a ready file in a new temporary directory, and the constructor polls it until a first
 * line, kept as the bus name, can be read. If none comes, error_ is set, so ok() has to be checked
 * before busName() is used. The destructor kills and reaps the child before it deletes the
 * directory, and with it whatever was written under file().
 */
#pragma once
// One run of hostile_atspi_app.py, the fake accessible app that answers the
// accessibility calls as a hostile app could: started on the test's desktop,
// killed (by its own pid) when the object goes.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace HostileE2e {

namespace fs = std::filesystem;

inline std::string uniqueName(const std::string& stem) {
  std::random_device random;
  return stem + "-" + std::to_string(getpid()) + "-" + std::to_string(random());
}

class HostileApp {
 public:
  explicit HostileApp(std::vector<std::string> options) {
    dir_ = fs::temp_directory_path() / uniqueName("quenlor-hostile");
    fs::create_directories(dir_);
    ready_ = (dir_ / "ready").string();
    std::vector<std::string> argv = {"/usr/bin/python3", QUENLOR_HOSTILE_APP, "--ready", ready_};
    argv.insert(argv.end(), options.begin(), options.end());
    pid_ = fork();
    if (pid_ == 0) {
      int quiet = open("/dev/null", O_RDWR);
      if (quiet >= 0) {
        dup2(quiet, 0);
        dup2(quiet, 1);
      }
      std::vector<char*> args;
      for (std::string& arg : argv) args.push_back(arg.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      // Reached only if execv failed; _exit keeps the child from running the test process's exit
      // handlers or flushing its copied buffers.
      _exit(127);
    }
    // 400 rounds of 50 ms allow about 20 seconds.
    for (int i = 0; i < 400 && pid_ > 0; ++i) {
      std::ifstream in(ready_);
      if (std::getline(in, busName_)) return;
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        // The child has just been reaped, so its pid may be reused; -1 keeps the destructor from
        // killing a stranger.
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error_ = "the hostile app did not get ready";
  }
  ~HostileApp() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    // With an error code remove_all reports failure there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  HostileApp(const HostileApp&) = delete;
  HostileApp& operator=(const HostileApp&) = delete;

  [[nodiscard]] bool ok() const { return error_.empty(); }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] const std::string& busName() const { return busName_; }
  [[nodiscard]] std::string file(const std::string& name) const { return (dir_ / name).string(); }

 private:
  fs::path dir_;
  std::string ready_;
  std::string busName_;
  std::string error_;
  pid_t pid_ = -1;
};

}  // namespace HostileE2e
