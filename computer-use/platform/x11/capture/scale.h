#pragma once
// Scaling of grabbed window pixels to the exact size a capture asks for.

#include <cstdint>

#include "platform/x11/capture/grab.h"
#include "platform/screen_capture.h"

namespace X11Capture {

// The grab resampled to exactly width x height, as opaque RGB. Bilinear
// while every source pixel still contributes (shrinking to no less than
// half), a box filter below that, both by pixman. Throws PlatformError for
// sizes it refuses and when pixman cannot allocate its images.
[[nodiscard]] Image scale(const Grab& grab, std::uint32_t width, std::uint32_t height);

}  // namespace X11Capture
