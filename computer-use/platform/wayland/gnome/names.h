#pragma once
// The names of our GNOME Shell extension and of what it offers on the
// session bus; they must match extension/service.js.

#include <chrono>

namespace GnomeNames {

inline constexpr const char* kShell = "org.gnome.Shell";
inline constexpr const char* kService = "app.quenlor.ComputerUse";
inline constexpr const char* kObjectPath = "/app/quenlor/ComputerUse/Windows";
inline constexpr const char* kInterface = "app.quenlor.ComputerUse.Windows1";
inline constexpr const char* kExtensionUuid = "computer-use@quenlor.app";
// The executable the service's owner must run.
inline constexpr const char* kShellExecutable = "gnome-shell";

// Each call waits at most this long, and never past the request's deadline.
inline constexpr std::chrono::milliseconds kAnswerBound{3000};

// The sentence that tells how to turn the extension on.
inline constexpr const char* kEnableAdvice =
    "Screenshots and window places on GNOME need the Quenlor Computer Use extension of GNOME "
    "Shell: run `gnome-extensions enable computer-use@quenlor.app` (or "
    "`quenlor-computer-use --probe --ask screenRecording`) and log in again.";

}  // namespace GnomeNames
