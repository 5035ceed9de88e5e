/*
 * Finds options by exact comparison with whole arguments; options builds its result from the
 * lookups argument and has.
 */
#include "command_line.h"

#include <algorithm>

namespace CommandLine {

std::optional<std::string> argument(const std::vector<std::string>& arguments,
                                    std::string_view key) {
  auto found = std::find(arguments.begin(), arguments.end(), key);
  if (found == arguments.end() || std::next(found) == arguments.end()) {
    return std::nullopt;
  }
  // Taken as it stands, even if it looks like a flag: "--connect --check" gives the path "--check"
  // and also selects check mode.
  return *std::next(found);
}

bool has(const std::vector<std::string>& arguments, std::string_view flag) {
  return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

Options options(const std::vector<std::string>& arguments) {
  Options result;
  result.connectPath = argument(arguments, "--connect");
  if (has(arguments, "--check")) {
    result.mode = Mode::check;
  } else if (has(arguments, "--request")) {
    result.mode = Mode::request;
  }
  return result;
}

}  // namespace CommandLine
