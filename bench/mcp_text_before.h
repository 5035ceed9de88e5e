#pragma once
// The text quenlor-mcp gave for a window state before the compact rendering
// (every element, two spaces a level, every action), kept here as the peer
// the observation benchmark compares with.

#include <string>

#include "common/json.h"

namespace Before {

[[nodiscard]] std::string stateText(const Json::Value& state);

}  // namespace Before
