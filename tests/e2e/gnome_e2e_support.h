#pragma once
// Helpers of the GNOME Shell end-to-end tests: the shell's own view through
// the test-only reference extension (never the helper's way in), the GTK
// test windows, and programs run with their output collected.

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// Runs argv (no shell) with the environment plus `extra` ("NAME=value"),
// bounded in time; its standard output, or nothing when it failed.
[[nodiscard]] std::optional<std::string> runProgram(const std::vector<std::string>& argv,
                                                    const std::vector<std::string>& extra = {},
                                                    double seconds = 60);

// The value of a JavaScript expression evaluated in the shell, as JSON;
// null when it cannot be had.
[[nodiscard]] nlohmann::json shellEval(const std::string& expression);

// The shell's windows: pid, title, x11, focus, minimized and the content
// rectangle as the contract defines it ({"x","y","w","h"}), bottom first.
[[nodiscard]] nlohmann::json shellWindows();

// The shell's window of pid; null when none (yet).
[[nodiscard]] nlohmann::json shellWindow(pid_t pid, double waitSeconds = 10);

// Focuses the window of pid through the shell.
bool focusWindow(pid_t pid);

// Whether a name has an owner on the session bus.
[[nodiscard]] bool nameOwned(const std::string& name);
// Waits up to `seconds` for the name to be owned (or not).
[[nodiscard]] bool awaitName(const std::string& name, bool owned, double seconds);

// A test window's program, started with more environment ("NAME=value")
// and ready (it printed "ready") once the constructor returns.
class WindowApp {
 public:
  WindowApp(const std::vector<std::string>& argv, const std::vector<std::string>& extra);
  ~WindowApp();
  WindowApp(const WindowApp&) = delete;
  WindowApp& operator=(const WindowApp&) = delete;
  [[nodiscard]] bool ok() const { return error_.empty(); }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string error_;
};

// A GTK 3 or 4 window with a header bar and a colour swatch (see
// toolkit_apps/gtk_window.py), on the backend GDK_BACKEND names.
class GtkWindowApp : public WindowApp {
 public:
  GtkWindowApp(int gtk, const std::string& backend, const std::string& appId,
               const std::string& title, const std::string& colour,
               const std::vector<std::string>& extra = {});
};

// The Qt 5 fixture (toolkit_apps/qt5_fixture.py) on native Wayland.
class QtWindowApp : public WindowApp {
 public:
  explicit QtWindowApp(const std::string& title);
};
