#pragma once
// Helpers of the Wayland end-to-end tests: the compositor's view through
// swaymsg (tests may use it; the helper never does) and a plain X client on
// Xwayland, stopped by its own object.

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// The output of a shell command, or nothing when it failed.
[[nodiscard]] std::optional<std::string> commandOutput(const std::string& command);

// sway's tree, parsed; null when it cannot be had.
[[nodiscard]] nlohmann::json swayTree();

// The view of this pid in a sway tree; null when none.
[[nodiscard]] nlohmann::json swayView(const nlohmann::json& tree, pid_t pid);

// Waits up to `seconds` for sway to show a view of pid.
[[nodiscard]] bool awaitSwayView(pid_t pid, double seconds);

// The plain X client on the session's Xwayland with one window at 40,30,
// 240 x 160 (where the window manager leaves it), optionally one that
// bypasses the window manager (override-redirect).
class XClient {
 public:
  XClient(const std::string& instance, const std::string& className, const std::string& title,
          bool overrideRedirect = false);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;
  [[nodiscard]] bool ok() const { return pid_ > 0 && error_.empty(); }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string error_;
};
