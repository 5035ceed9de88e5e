#pragma once
// The filtered scanlines that a PNG file's IDAT stream compresses.

#include <cstdint>
#include <vector>

#include "platform/screen_capture.h"

namespace PngRows {

// PNG filter types used here.
enum Filter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2 };

// Writes every row of the image as one filter byte and the filtered bytes, with
// `channels` bytes a pixel: 3 drops the alpha of a 4-channel image. A row
// where most bytes repeat the pixel to the left or above (window contents)
// stays unfiltered; any other row (photographs, gradients) takes whichever of
// None, Sub and Up leaves the smallest sum of magnitudes, the usual cheap
// predictor of the compressed size. The image must be well formed (checked
// by the caller). `out` is resized to fit; a buffer kept from an earlier
// image of the same size is reused without being cleared.
void filter(const Image& image, std::uint32_t channels, std::vector<std::uint8_t>& out);

// The same for rows first .. first + count - 1 only, written to `out`, which
// has room for them; the result does not depend on how the rows are split.
void filterRows(const Image& image, std::uint32_t channels, std::uint32_t first,
                std::uint32_t count, std::uint8_t* out);

}  // namespace PngRows
