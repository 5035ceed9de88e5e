#pragma once
// sway's get_tree reply turned into compositor windows. Pure, so that
// hostile replies are tested with plain bytes.
//
// The reply is untrusted: it is parsed with a bounded size and depth, nodes
// deeper than maxDepth are left out, at most maxWindows windows are taken,
// and a field of the wrong type or out of range counts as absent (a window
// without a usable pid or geometry is still listed, with what it has).

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/wayland/compositor_source.h"

namespace SwayTree {

inline constexpr std::size_t maxReplyBytes = 16 * 1024 * 1024;
inline constexpr int maxDepth = 64;
inline constexpr std::size_t maxWindows = 4096;
inline constexpr std::size_t maxText = 4096;  // bytes kept of a title or id

// The windows of the tree, in depth-first order (tiled before floating at
// each level); nothing when the bytes are no JSON object or too large.
[[nodiscard]] std::optional<std::vector<CompositorWindow>> parse(std::string_view reply);

}  // namespace SwayTree
