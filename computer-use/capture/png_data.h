#pragma once
// PNG encoding of a captured image, entirely in memory.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/screen_capture.h"

// zlib level and strategy, libpng filter set; absent means libpng's own
// default.
struct PngSettings {
  std::optional<int> level;
  std::optional<int> filters;
  std::optional<int> strategy;
};

namespace Inspect {

// The settings screenshots are written with: much faster than libpng's
// defaults on window contents, at a similar size.
[[nodiscard]] PngSettings screenshotPngSettings();

// One PNG file of the whole image: IHDR, IDAT and IEND, no metadata. An RGBA
// image whose pixels are all opaque is written as RGB. Throws InspectError
// "encode" when the image is malformed or the encoder fails.
[[nodiscard]] std::vector<std::uint8_t> pngData(const Image& image);
[[nodiscard]] std::vector<std::uint8_t> pngData(const Image& image, const PngSettings& settings);

}  // namespace Inspect
