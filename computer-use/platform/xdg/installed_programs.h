#pragma once
// The files that installed apps start: each desktop entry's programs found
// on the search path. What decides which apps count is the caller's.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/running_apps.h"
#include "platform/xdg/desktop_entries.h"

namespace InstalledPrograms {

// Programs located per call at most; entries of the system's directories
// (the last ones) go first, so that a flood of entries in the user's own
// directory cannot push them out.
inline constexpr std::size_t kMaxPrograms = 1024;
// How long the file lookups may take in all (a file system may not answer).
inline constexpr std::chrono::milliseconds kTimeLimit{2000};

// The programs of the entries `wanted` accepts, each located as
// Proc::locate does with searchPath (answers the files have not changed
// since are remembered: see Proc::LocatedPrograms). Pure but for the file
// lookups.
[[nodiscard]] std::vector<FileIdentity> of(const std::vector<DesktopEntry>& entries,
                                           const std::function<bool(const InstalledApp&)>& wanted,
                                           const std::string& searchPath);

// of() over every entry of the environment's directories, within kTimeLimit;
// nothing when the lookups did not finish in time.
[[nodiscard]] std::optional<std::vector<FileIdentity>> fromEnvironment(
    const std::function<bool(const InstalledApp&)>& wanted);

// The files the program names are found as, within kTimeLimit.
[[nodiscard]] std::vector<FileIdentity> locate(const std::vector<std::string>& programs);

}  // namespace InstalledPrograms
