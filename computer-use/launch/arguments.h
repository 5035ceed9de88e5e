#pragma once
// The process's argument list, captured once at start (program path first),
// and the one option lookup every mode uses.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Arguments {

// Captures argv; called once from the entry point before any other thread.
void capture(int argc, char** argv);
// The captured list.
[[nodiscard]] const std::vector<std::string>& all();
// The element after the first element equal to flag (searching from index 0,
// the program path included); nothing when flag is absent or last.
[[nodiscard]] std::optional<std::string> after(std::string_view flag);
// Whether any element equals flag.
[[nodiscard]] bool has(std::string_view flag);

}  // namespace Arguments
