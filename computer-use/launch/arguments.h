#pragma once
// The process's argument list, captured once at start (program path first),
// and the one option lookup every mode uses.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Captures argv; called once from the entry point before any other thread.
void captureArguments(int argc, char** argv);
// The captured list.
[[nodiscard]] const std::vector<std::string>& arguments();
// The element after the first element equal to `after` (searching from index
// 0, the program path included); nothing when it is absent or last.
[[nodiscard]] std::optional<std::string> argument(std::string_view after);
// Whether any element equals flag.
[[nodiscard]] bool hasArgument(std::string_view flag);
