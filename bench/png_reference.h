#pragma once
// libpng as the benchmark's yardstick: its default settings, and the zlib
// level 1 without filters that screenshots used before.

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

namespace PngReference {

// The settings screenshots were written with before libdeflate.
[[nodiscard]] PngSettings previousSettings();

// The image as a PNG file written by libpng (opaque RGBA as RGB, like the
// product's encoder); empty when libpng fails.
[[nodiscard]] std::vector<std::uint8_t> encode(const Image& image, const PngSettings& settings);

}  // namespace PngReference
