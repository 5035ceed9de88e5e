#pragma once
// The window list that KWin's script hands back, turned into compositor
// windows. Pure, so that hostile lists are tested with plain bytes.
//
// The list is untrusted (captions and classes are the apps' own): it is
// parsed with a bounded size, at most maxWindows windows are taken, texts are
// cut to maxText bytes, and a field of the wrong type or out of range counts
// as absent (a window without a usable geometry is still listed).

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/wayland/compositor_source.h"

namespace KWinWindowList {

inline constexpr std::size_t maxReplyBytes = 4 * 1024 * 1024;
inline constexpr std::size_t maxWindows = 512;
inline constexpr std::size_t maxText = 4096;

// The windows, bottom of KWin's stacking order first. A native window's
// content is the part of its buffer inside its frame: the buffer without
// KWin's decoration around it, or the frame without the shadows a
// client-decorated buffer holds. An Xwayland window's is its client
// geometry where KWin says it (Plasma 6), else its frame (the X11 rules
// narrow it). Nothing when the bytes are no JSON array or too large.
[[nodiscard]] std::optional<std::vector<CompositorWindow>> parse(std::string_view reply);

// A stable number for KWin's window id (a UUID text); never 0.
[[nodiscard]] std::uint64_t numberOf(std::string_view handle);

// The overlap of two rectangles; none when they do not overlap.
[[nodiscard]] std::optional<WindowRect> overlap(const WindowRect& a, const WindowRect& b);

}  // namespace KWinWindowList
