#pragma once
// The desktop session the helper needs: a display (DISPLAY or
// WAYLAND_DISPLAY) and a session bus. MCP clients often start servers with
// only HOME, LOGNAME, PATH, SHELL, TERM and USER; then the session is looked
// for where it can be found safely (this user's own runtime directory and
// sockets only), and where it cannot, every tool answers with the remedy.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Mcp {

// Where this user's session is looked for; tests give their own folders.
struct DesktopPlaces {
  uid_t uid = 0;
  std::string runtimeRoot = "/run/user";  // the runtime directory is runtimeRoot/<uid>
  std::string xSockets = "/tmp/.X11-unix";
};

// What the environment says: a variable's value, nothing when it is unset.
using Environment = std::function<std::optional<std::string>(const char* name)>;

struct Desktop {
  // Variables found that the environment lacked, to set before the helper
  // starts.
  std::vector<std::pair<std::string, std::string>> found;
  std::string display;             // "DISPLAY=:1", "WAYLAND_DISPLAY=wayland-1"; empty when none
  std::string bus;                 // the session bus address; empty when none
  std::vector<std::string> notes;  // what was found or passed over, and why
  // Empty when a display and a bus are known; else what is missing and how
  // to give it, as a sentence for the model and its user.
  std::string problem;
};

[[nodiscard]] Desktop findDesktop(const Environment& environment, const DesktopPlaces& places);

// The unix: address of a socket path, with D-Bus escapes.
[[nodiscard]] std::string busAddress(const std::string& socketPath);

}  // namespace Mcp
