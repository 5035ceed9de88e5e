#pragma once
// Window managers and apps for the end-to-end tests under with-desktop: each
// process runs in a process group of its own and is stopped with that group,
// so that nothing else on the machine is touched.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A process in a group of its own, stopped with its group. With stdoutRead,
// its standard output is a pipe whose reading end is stored there.
class Started {
 public:
  explicit Started(const std::vector<std::string>& argv, int* stdoutRead = nullptr);
  ~Started();
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Polls until ready() holds, at most about 15 seconds.
template <typename Ready>
bool waitFor(Ready ready) {
  for (int i = 0; i < 300; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

enum class Manager { none, openbox, xfwm4Compositing };

// A window manager on the test's display, ready once the constructor
// returns: it has taken the screen, manages new windows (a probe window of
// its own shows in the manager's client list) and, for xfwm4, composites.
// Check error() (empty when ready).
class WindowManager {
 public:
  explicit WindowManager(Manager manager);
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  std::unique_ptr<Started> process_;
  std::string error_;
};
