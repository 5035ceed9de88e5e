#pragma once
// What a desktop entry's Exec= line starts. The line belongs to whoever
// could write the entry, so it is read only this far: so many words, and
// the program found past the launchers that run the rest of the line.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopExec {

inline constexpr std::size_t kMaxWords = 32;

// The words of an Exec= value (after the file's own escapes): quoting as the
// desktop entry rules give it, field codes (%f, %U, ...) dropped, at most
// kMaxWords of them.
[[nodiscard]] std::vector<std::string> words(std::string_view exec);

// The program an Exec= value starts, as written (a path, or a name to find
// on the search path): past env and its assignments, wrappers that run the
// rest of the line (pkexec, sudo, nice, sh -c "...", ...), and for an
// interpreter its script. Nothing for a sandbox launcher (flatpak, snap),
// whose program is no file here, or when no program is left.
[[nodiscard]] std::optional<std::string> program(std::string_view exec);

}  // namespace DesktopExec
