#pragma once
// The shared-memory buffer a screen copy is written into: which of the
// compositor's offers this program takes, the bounds on its size, and the
// buffer itself.

#include <pixman.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct wl_buffer;
struct wl_shm;

// One "buffer" event: a shared-memory layout the compositor can copy into.
struct ScreencopyOffer {
  std::uint32_t format = 0;  // a wl_shm format code
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;  // bytes per row
};

// Copies larger than this many bytes are refused rather than allocated.
inline constexpr std::uint64_t kMaxScreencopyBytes = 256ull << 20;
// Nor is a side longer than this many pixels taken.
inline constexpr std::uint32_t kMaxScreencopySide = 16384;

// The pixman layout of a 32-bit wl_shm format this program reads (its alpha,
// if any, ignored: a copy of the screen is opaque). Absent for any other.
[[nodiscard]] std::optional<pixman_format_code_t> screencopyPixmanFormat(std::uint32_t shmFormat);

// The first offer in a readable format whose size is within the bounds and
// whose stride holds a row (and is a whole number of pixels). Absent when no
// offer qualifies.
[[nodiscard]] std::optional<ScreencopyOffer> chooseScreencopyOffer(
    const std::vector<ScreencopyOffer>& offers);

// Rows turned upside down in place, for copies flagged y_invert.
void flipRows(std::uint8_t* data, std::uint32_t height, std::uint32_t stride);

// A memfd-backed wl_buffer laid out as offer says. The file is sealed at its
// size, so the compositor (which gets the descriptor) cannot shrink it under
// this process's mapping. Throws PlatformError.
class ShmBuffer {
 public:
  ShmBuffer(wl_shm* shm, const ScreencopyOffer& offer);
  ~ShmBuffer();
  ShmBuffer(const ShmBuffer&) = delete;
  ShmBuffer& operator=(const ShmBuffer&) = delete;

  [[nodiscard]] wl_buffer* buffer() const { return buffer_; }
  [[nodiscard]] std::uint8_t* data() const { return static_cast<std::uint8_t*>(map_); }
  [[nodiscard]] std::size_t size() const { return size_; }

 private:
  void* map_ = nullptr;
  std::size_t size_ = 0;
  wl_buffer* buffer_ = nullptr;
};
