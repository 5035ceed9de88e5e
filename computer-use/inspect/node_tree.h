#pragma once
// The node record of one accessibility element, and the walk that lists a
// window's elements flat, in depth-first pre-order, within a node budget.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"
#include "platform/platform.h"

namespace Inspect {

// Nodes at this depth below the window are listed; their children are not.
inline constexpr int maxWalkDepth = 40;
// The budget's bounds (the dispatcher clamps into them).
inline constexpr std::int64_t minNodes = 1;
inline constexpr std::int64_t maxNodes = 1500;
// The bytes the element records of one reply take at most, as sent (compact
// JSON, with the commas between them): each record is bounded by the clips,
// but 1,500 of them could still make a reply of hundreds of megabytes.
inline constexpr std::size_t elementBytes = 4 * 1024 * 1024;

// text with every occurrence of the capital letters "AX" deleted, in one pass
// from the left ("AXButton" gives "Button").
[[nodiscard]] std::string removeAX(std::string_view text);

// The record of one element: "index", "depth", "role" always; "subrole",
// "title", "description", "secure", "value", "enabled", "focused", "frame",
// "actions" when they apply. The value of a secure text field is never read.
[[nodiscard]] Json::Value node(const ElementRef& element, std::int64_t index, std::int64_t depth,
                               Platform& platform, Json::Allocator& allocator);

struct WalkResult {
  Json::Value elements;  // array of node records; the window is the first
  bool truncated = false;
};

// Lists window and its descendants, at most budget records (budget >= 1)
// taking at most byteBudget bytes. "truncated" is true only when an element
// was left unvisited or unlisted because either budget was spent, when the
// deadline passed before the walk was done, or when the adapter's fetch for
// the walk was cut short (the window's own record is always listed); the
// depth limit never sets it. Throws InspectError "never" on an element with
// the terminal role: an app that holds a terminal is a terminal, whatever it
// calls itself.
[[nodiscard]] WalkResult walk(
    const ElementRef& window, std::int64_t budget, Platform& platform, Json::Allocator& allocator,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max(),
    std::size_t byteBudget = elementBytes);

}  // namespace Inspect
