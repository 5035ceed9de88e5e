#pragma once
// The rules that turn facts read from X11 client windows into running-app
// facts. Pure: x11_window_reader does the reading, so these rules are tested
// with plain values.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/running_apps.h"

// The first entry of a window's _NET_WM_WINDOW_TYPE, reduced to what the
// activation policy needs.
enum class WindowType { Unset, Normal, Dialog, Other };

struct ClientWindow {
  std::int32_t pid = 0;  // _NET_WM_PID; 0 when absent
  WindowType type = WindowType::Unset;
  bool overrideRedirect = false;
  bool viewable = false;
  std::optional<std::string> applicationId;  // _GTK_APPLICATION_ID
  std::optional<std::string> classInstance;  // WM_CLASS instance name
  std::optional<std::string> className;      // WM_CLASS class name
};

struct WindowSnapshot {
  std::vector<ClientWindow> windows;  // client windows in the order they appeared
  std::int32_t activePid = 0;         // owner of the focused top-level window; 0 for none
};

// Reads /proc/<pid>/comm; a function so that tests can stand in for /proc.
using CommReader = std::function<std::optional<std::string>(std::int32_t)>;

namespace AppFacts {

// A window counts towards the regular policy: type normal or dialog (or no
// type) and not override-redirect.
[[nodiscard]] bool ordinary(const ClientWindow& window);

// The processes that own client windows, in the order of their first window.
[[nodiscard]] std::vector<RunningApp> list(const WindowSnapshot& snapshot, const CommReader& comm);

// The facts of one live process; prohibited when it owns no client window.
[[nodiscard]] RunningApp forProcess(std::int32_t pid, const WindowSnapshot& snapshot,
                                    const CommReader& comm);

// WM_CLASS holds the instance and the class name, each ended by a NUL byte.
// Empty or missing parts are absent; text that is not UTF-8 is repaired.
struct WmClass {
  std::optional<std::string> instance;
  std::optional<std::string> className;
};
[[nodiscard]] WmClass parseWmClass(std::string_view bytes);

// A property text: absent when empty, repaired when not UTF-8.
[[nodiscard]] std::optional<std::string> text(std::string_view bytes);

}  // namespace AppFacts
