/*
 * Chooses the memory layout for a screen copy and makes the shared buffer the compositor writes it
 * into. screencopyPixmanFormat() decides which formats are readable, chooseScreencopyOffer() adds
 * the bounds on size and stride, and ShmBuffer runs its offer through that same choice before it
 * allocates anything. The memory is a sealed memfd, mapped here for as long as the ShmBuffer
 * lives.
 */
#include "platform/wayland/wlr/screencopy_buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/platform_error.h"

namespace {

// wl_shm's codes: the first two are its own, the rest DRM fourcc codes.
constexpr std::uint32_t kShmArgb8888 = 0;
constexpr std::uint32_t kShmXrgb8888 = 1;
constexpr std::uint32_t fourcc(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(a) | (static_cast<std::uint32_t>(b) << 8) |
         (static_cast<std::uint32_t>(c) << 16) | (static_cast<std::uint32_t>(d) << 24);
}
constexpr std::uint32_t kShmAbgr8888 = fourcc('A', 'B', '2', '4');
constexpr std::uint32_t kShmXbgr8888 = fourcc('X', 'B', '2', '4');

// Owns a descriptor until released.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::optional<pixman_format_code_t> screencopyPixmanFormat(std::uint32_t shmFormat) {
  switch (shmFormat) {
    case kShmArgb8888:
    case kShmXrgb8888:
      return PIXMAN_x8r8g8b8;
    case kShmAbgr8888:
    case kShmXbgr8888:
      return PIXMAN_x8b8g8r8;
    default:
      return std::nullopt;
  }
}

std::optional<ScreencopyOffer> chooseScreencopyOffer(const std::vector<ScreencopyOffer>& offers) {
  for (const ScreencopyOffer& offer : offers) {
    if (!screencopyPixmanFormat(offer.format)) continue;
    if (offer.width == 0 || offer.height == 0) continue;
    if (offer.width > kMaxScreencopySide || offer.height > kMaxScreencopySide) continue;
    // Pixels take four bytes: a width of 100 needs a stride of at least 400, and 402 fails as not
    // a whole number of pixels.
    if (offer.stride % 4 != 0 || offer.stride / 4 < offer.width) continue;
    // Widened to 64 bits because stride has no bound of its own and a 32-bit product could wrap to
    // a small number. The limit also keeps the size within the int32 that wl_shm takes.
    if (static_cast<std::uint64_t>(offer.stride) * offer.height > kMaxScreencopyBytes) continue;
    return offer;
  }
  return std::nullopt;
}

void flipRows(std::uint8_t* data, std::uint32_t height, std::uint32_t stride) {
  // The two rows move towards each other until they meet; with 5 rows, 0 and 4 then 1 and 3 are
  // swapped and row 2 stays.
  for (std::uint32_t top = 0, bottom = height; top + 1 < bottom; ++top) {
    --bottom;
    std::swap_ranges(data + static_cast<std::size_t>(top) * stride,
                     data + static_cast<std::size_t>(top) * stride + stride,
                     data + static_cast<std::size_t>(bottom) * stride);
  }
}

ShmBuffer::ShmBuffer(wl_shm* shm, const ScreencopyOffer& offer) {
  if (!chooseScreencopyOffer({offer})) throw PlatformError("The screen copy layout is refused.");
  size_ = static_cast<std::size_t>(offer.stride) * offer.height;
  Fd file{::memfd_create("quenlor-screencopy", MFD_CLOEXEC | MFD_ALLOW_SEALING)};
  if (file.fd < 0) throw PlatformError::fromErrno("memfd_create", errno);
  if (::ftruncate(file.fd, static_cast<off_t>(size_)) != 0) {
    throw PlatformError::fromErrno("ftruncate", errno);
  }
  // The seals come after ftruncate, because F_SEAL_GROW would make setting the size fail;
  // F_SEAL_SEAL bars any further seals.
  if (::fcntl(file.fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    throw PlatformError::fromErrno("fcntl(F_ADD_SEALS)", errno);
  }
  map_ = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, file.fd, 0);
  if (map_ == MAP_FAILED) {
    map_ = nullptr;
    throw PlatformError::fromErrno("mmap", errno);
  }
  // libwayland duplicates the descriptor when it queues the request.
  wl_shm_pool* pool = wl_shm_create_pool(shm, file.fd, static_cast<std::int32_t>(size_));
  if (pool) {
    buffer_ = wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(offer.width),
                                        static_cast<std::int32_t>(offer.height),
                                        static_cast<std::int32_t>(offer.stride), offer.format);
    wl_shm_pool_destroy(pool);
  }
  // The destructor does not run when the constructor throws, so the mapping is undone by hand.
  if (!buffer_) {
    ::munmap(map_, size_);
    map_ = nullptr;
    throw PlatformError("libwayland could not set up the shared buffer.");
  }
}

ShmBuffer::~ShmBuffer() {
  if (buffer_) wl_buffer_destroy(buffer_);
  if (map_) ::munmap(map_, size_);
}
