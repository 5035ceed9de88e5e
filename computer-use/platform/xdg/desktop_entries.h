#pragma once
// Desktop entry files (<data dir>/applications/*.desktop): which installed app
// a window belongs to, by StartupWMClass or file name, and the app's name.
// The files belong to whoever could write to the data directories, so reads
// are bounded: so many files per directory, so many bytes per file, so many
// bytes per value, and only the few keys needed.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct DesktopEntry {
  std::string id;  // the file name without ".desktop"
  std::optional<std::string> name;
  std::optional<std::string> startupWmClass;
  bool hidden = false;  // Hidden=true: treated as deleted, and it hides entries of the same id
  // The programs it starts, as written (a path or a name to find on the
  // search path): TryExec=, and the program of Exec= past env, wrappers
  // (pkexec, sudo, nice, sh -c, ...) and interpreters (a script's path).
  std::vector<std::string> programs;
};

namespace DesktopEntries {

inline constexpr std::size_t kMaxFilesPerDir = 4096;
inline constexpr std::size_t kMaxFileBytes = 64 * 1024;
inline constexpr std::size_t kMaxValueBytes = 256;
inline constexpr std::size_t kMaxDirs = 16;
// Over all directories of one load: the bytes read and the files opened.
inline constexpr std::size_t kMaxTotalBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxTotalFiles = 8192;

// The applications directories in precedence order: $XDG_DATA_HOME (else
// $HOME/.local/share), then each of $XDG_DATA_DIRS (else /usr/local/share and
// /usr/share). Relative entries are ignored, as the base directory rules say.
[[nodiscard]] std::vector<std::string> applicationDirs(const char* dataHome, const char* home,
                                                       const char* dataDirs);

// The [Desktop Entry] group's facts of one file's text; nothing when the text
// is not an application entry. Values are bounded and repaired to UTF-8.
[[nodiscard]] std::optional<DesktopEntry> parse(std::string_view id, std::string_view text);

// The entry of a window: the one whose id is the window's application id,
// else one whose id is the WM_CLASS class or instance, else one whose
// StartupWMClass equals the class or instance (ignoring ASCII case
// throughout): an entry named after the app goes before one that only
// claims its class. The first in `entries` order wins at each step. Hidden
// entries never match.
[[nodiscard]] const DesktopEntry* match(const std::vector<DesktopEntry>& entries,
                                        const std::optional<std::string>& applicationId,
                                        const std::optional<std::string>& instance,
                                        const std::optional<std::string>& className);

// Every entry that a window matches by one of those rules, the one match()
// gives first.
[[nodiscard]] std::vector<const DesktopEntry*> matches(
    const std::vector<DesktopEntry>& entries, const std::optional<std::string>& applicationId,
    const std::optional<std::string>& instance, const std::optional<std::string>& className);

// The entries of the directories, earlier directories hiding later entries of
// the same id, each directory's files in name order.
// Every call lists the directories afresh; a file unchanged since the last
// call (same inode, size and times) is not read and parsed again.
[[nodiscard]] std::vector<DesktopEntry> load(const std::vector<std::string>& dirs);

// Every application entry of the directories, also those that an entry of
// the same id in an earlier directory hides, and hidden ones: what any of
// them starts is installed.
[[nodiscard]] std::vector<DesktopEntry> loadEvery(const std::vector<std::string>& dirs);

// load() of the directories the environment names.
[[nodiscard]] std::vector<DesktopEntry> loadFromEnvironment();

// The directories the environment names.
[[nodiscard]] std::vector<std::string> dirsFromEnvironment();

}  // namespace DesktopEntries
