#pragma once
// The shell's PNG of a window read back into pixels that the capture's
// scaling takes. The PNG came from another process: its size must be the one
// the shell announced and within the capture's bounds.

#include <cstdint>
#include <vector>

#include "platform/x11/capture/grab.h"

namespace GnomePng {

struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> data;  // 32-bit pixels in pixman's x8r8g8b8 order

  // A view for X11Capture::scale, valid while this lives.
  [[nodiscard]] X11Capture::Grab grab() const;
};

// Throws PlatformError when the bytes are no PNG, of another size than
// width x height, or larger than the capture allows.
[[nodiscard]] Pixels decode(const std::vector<std::uint8_t>& png, std::uint32_t width,
                            std::uint32_t height);

}  // namespace GnomePng
