#include "launch/arguments.h"

#include <algorithm>
#include <iterator>

namespace {

// Written once on the main thread before any other thread exists, read-only
// afterwards.
std::vector<std::string>& captured() {
  static std::vector<std::string> list;
  return list;
}

}  // namespace

void captureArguments(int argc, char** argv) {
  std::vector<std::string> list;
  for (int i = 0; i < argc && argv != nullptr; ++i) {
    // argv[argc] is null by contract; a null inside would end the list early.
    if (argv[i] == nullptr) break;
    list.emplace_back(argv[i]);
  }
  captured() = std::move(list);
}

const std::vector<std::string>& arguments() { return captured(); }

std::optional<std::string> argument(std::string_view after) {
  const auto& list = captured();
  // Only the first occurrence counts, even when it is last and a later copy
  // would have a value.
  auto it = std::find(list.begin(), list.end(), after);
  if (it == list.end() || std::next(it) == list.end()) return std::nullopt;
  return *std::next(it);
}

bool hasArgument(std::string_view flag) {
  const auto& list = captured();
  return std::find(list.begin(), list.end(), flag) != list.end();
}
