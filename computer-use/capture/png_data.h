#pragma once
// PNG encoding of a captured image, entirely in memory.

#include <cstdint>
#include <vector>

#include "platform/screen_capture.h"

namespace Inspect {

// One PNG file of the whole image: IHDR, IDAT and IEND, no metadata. An RGBA
// image whose pixels are all opaque is written as RGB. Each row gets the
// cheapest-looking of the None, Sub and Up filters, and the rows go through
// libdeflate at its fastest level: several times faster than libpng's
// defaults, at a size close to theirs on window contents and photographs.
// Throws InspectError "encode" when the image is malformed, wider or taller
// than PNG readers accept by default, or the encoder fails.
[[nodiscard]] std::vector<std::uint8_t> pngData(const Image& image);

}  // namespace Inspect
