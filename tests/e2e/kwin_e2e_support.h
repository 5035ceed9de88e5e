#pragma once
// Helpers of the KWin end-to-end tests: what KWin itself says of its windows
// and moves it makes (through kwin_control.py, a script of the tests' own;
// the helper never uses it), and the apps of the tests, each stopped by its
// own object.

#include <sys/types.h>

#include <array>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "desktop_e2e_support.h"

// KWin's normal windows: pid, caption, id, frame and buffer ({x, y, w, h}),
// minimized, active, x11. Null when KWin did not answer.
[[nodiscard]] nlohmann::json kwinWindows();

// KWin's first window of pid; null when none.
[[nodiscard]] nlohmann::json kwinWindowOf(pid_t pid);

// Waits up to `seconds` for KWin to show a window of pid.
[[nodiscard]] bool awaitKWinWindow(pid_t pid, double seconds);

// "minimize", "unminimize", "activate" or "move" (to x, y) on pid's first
// window; true when KWin said it did.
bool kwinDo(const std::string& action, pid_t pid, int x = 0, int y = 0);

// What a client-decorated or server-decorated window shows as its own: the
// part of its buffer inside its frame.
[[nodiscard]] nlohmann::json contentOf(const nlohmann::json& window);

// Whether frame lies inside outer ({x, y, w, h} each).
[[nodiscard]] bool inside(const nlohmann::json& frame, const nlohmann::json& outer);

// The GTK fixture app with the environment it needs on top of the test's.
class GtkApp {
 public:
  // backend: "wayland" or "x11"; csd: GTK draws its own title bar (with
  // shadows) instead of KWin.
  GtkApp(const std::string& appId, const std::string& backend, bool csd);
  GtkApp(const GtkApp&) = delete;
  GtkApp& operator=(const GtkApp&) = delete;
  [[nodiscard]] bool ok() const { return app_->ok(); }
  [[nodiscard]] const std::string& error() const { return app_->error(); }
  [[nodiscard]] pid_t pid() const { return app_->pid(); }

 private:
  std::unique_ptr<FixtureApp> app_;
};
