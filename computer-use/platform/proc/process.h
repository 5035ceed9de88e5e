#pragma once
// Facts about a process from /proc.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Proc {

// Whether a process with this pid exists and has not ended: a zombie (ended,
// waiting for its parent to collect it) is not running any more.
[[nodiscard]] bool alive(std::int32_t pid);

// The process's command name (/proc/<pid>/comm without its newline), repaired
// when not UTF-8; absent when unreadable or empty.
[[nodiscard]] std::optional<std::string> comm(std::int32_t pid);

// The real user id of the process (the "Uid:" line of /proc/<pid>/status);
// absent when unreadable.
[[nodiscard]] std::optional<uid_t> uid(std::int32_t pid);

// The real user id from the text of a /proc/<pid>/status file.
[[nodiscard]] std::optional<uid_t> statusUid(std::string_view status);

// The state letter of a /proc/<pid>/stat line ("R", "S", "Z", ...). The
// command name in parentheses may itself hold blanks and parentheses, so the
// state is found after the last ')'.
[[nodiscard]] std::optional<char> statState(std::string_view stat);

}  // namespace Proc
