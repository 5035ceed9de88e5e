#pragma once
// The command line of the Fn key helper. Options are whole arguments compared
// exactly; every other argument is ignored.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class Mode { listening, check, request };

struct Options {
  // The first `--connect`'s path, when it has one.
  std::optional<std::string> connectPath;
  Mode mode = Mode::listening;
};

namespace CommandLine {
// The element after the first element equal to `key`, searching from the
// program path on; nothing when `key` is absent or the last element.
[[nodiscard]] std::optional<std::string> argument(const std::vector<std::string>& arguments,
                                                  std::string_view key);
// Whether any element equals `flag`.
[[nodiscard]] bool has(const std::vector<std::string>& arguments, std::string_view flag);
// `--check` wins over `--request`; neither gives listening mode.
[[nodiscard]] Options options(const std::vector<std::string>& arguments);
}  // namespace CommandLine
