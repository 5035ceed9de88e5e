#pragma once
// Scaling of grabbed window pixels to the exact size a capture asks for.

#include <cstdint>
#include <utility>

#include "platform/screen_capture.h"
#include "platform/x11/capture/grab.h"

namespace X11Capture {

// The grab resampled to exactly width x height, as opaque RGB. Bilinear
// while every source pixel still contributes (shrinking to no less than
// half), a box filter below that, both by pixman. Throws PlatformError for
// sizes it refuses and when pixman cannot allocate its images.
[[nodiscard]] Image scale(const Grab& grab, std::uint32_t width, std::uint32_t height);

// The size an image fitted to the grab takes: width x height, or with
// CaptureFit::AtMostScreen, where the grab has fewer pixels than that on a
// side, the same shape shrunk to the grab's pixels (at least 1 x 1).
[[nodiscard]] std::pair<std::uint32_t, std::uint32_t> fitted(const Grab& grab, std::uint32_t width,
                                                             std::uint32_t height, CaptureFit fit);

// scale() to the fitted() size.
[[nodiscard]] Image scale(const Grab& grab, std::uint32_t width, std::uint32_t height,
                          CaptureFit fit);

}  // namespace X11Capture
