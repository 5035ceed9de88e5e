#pragma once
// Enlarging a grab (the common case: windows narrower than the longest
// capture side are captured at up to 2 pixels per point), bilinear like
// pixman's filter, straight into RGB bytes and on every core.

#include <cstdint>

#include "platform/linux/x11_capture_grab.h"
#include "platform/screen_capture.h"

namespace X11Capture {

// Whether upscale() takes this grab to this size: 32-bit pixels, and neither
// side shrinks.
[[nodiscard]] bool upscales(const Grab& grab, std::uint32_t width, std::uint32_t height);

// The grab resampled to width x height as opaque RGB: each pixel
// interpolates the four source pixels around its centre with 7-bit weights,
// edges repeated outwards, so it stays within 1 of pixman's bilinear filter
// per channel. Only for grabs where upscales() holds.
[[nodiscard]] Image upscale(const Grab& grab, std::uint32_t width, std::uint32_t height);

}  // namespace X11Capture
